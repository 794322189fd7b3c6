// A request body as the account service reads it: any bytes give a JSON object or the message
// the request is refused with, never a crash. The fields every handler reads then go through the
// service's rules, and whatever the service would answer with can be written out.

#include "account-service/request-body.hpp"
#include "account-service/rules.hpp"
#include "fuzz/fuzz-support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hushgate;
  auto body = account::ParseRequestBody(fuzz::Text(data, size));
  if (!body) {
    fuzz::Check(!body.error().empty(), "a refusal has a message");
    return 0;
  }
  fuzz::Check(body->is_object(), "a body is an object");
  nlohmann::json answer = nlohmann::json::array();
  auto text = [&](const char* key) -> std::string {
    const auto found = body->find(key);
    if (found == body->end() || !found->is_string()) return {};
    return found->get<std::string>();
  };
  auto note = [&](std::optional<std::string> message) {
    if (message) answer.push_back(std::move(*message));
  };
  const std::string name = text("name");
  note(account::CheckName(name));
  note(account::CheckEmail(text("email")));
  note(account::CheckEmail(text("newEmail")));
  note(account::CheckNewPassword(text("newPassword")));
  note(account::CheckWebsiteUrl(text("websiteUrl")));
  note(account::CheckProcessName(text("softwareProcessName")));
  answer.push_back(account::IsTimeOfDay(text("startTime")));
  answer.push_back(account::IsTimeOfDay(text("endTime")));
  answer.push_back(name);
  fuzz::Check(!answer.dump().empty(), "the answer is written");
  return 0;
}
