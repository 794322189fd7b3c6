// A bound call's arguments as the page sends them, decoded for each kind of method App binds:
// any bytes give the arguments or an error naming the first bad one, never a crash. Lists that
// decode are written back as the page would send them and decode to the same records.

#include "bridge-codec.hpp"
#include "fuzz/fuzz-support.hpp"

namespace {

using namespace hushgate;

template <class Record>
void CheckList(std::string_view input) {
  auto decoded = DecodeArguments<std::vector<Record>>(input);
  if (!decoded) {
    fuzz::Check(!decoded.error().message().empty(), "a refusal has a message");
    return;
  }
  const auto& records = std::get<0>(*decoded);
  auto again = DecodeArguments<std::vector<Record>>(EncodeJson(Json::array({Json(records)})));
  fuzz::Check(again && Json(std::get<0>(*again)) == Json(records),
              "records written back decode the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  if (auto one = DecodeArguments<std::string_view>(input)) {
    fuzz::Check(Reply(std::get<0>(*one)).has_value(), "a text argument can be answered with");
  }
  if (auto three = DecodeArguments<std::string_view, std::string_view, std::string_view>(input)) {
    for (const std::string& text : {std::get<0>(*three), std::get<1>(*three), std::get<2>(*three)})
      fuzz::Check(Reply(text).has_value(), "a text argument can be answered with");
  }
  CheckList<website::BlockedWebsite>(input);
  CheckList<software::BlockedSoftware>(input);
  return 0;
}
