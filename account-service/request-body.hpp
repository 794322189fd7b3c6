#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hushgate::account {

// A request's body as every handler reads it: a JSON object, an empty body counting as an empty
// object; otherwise the message the request is refused with.
std::expected<nlohmann::json, std::string> ParseRequestBody(std::string_view body);

}  // namespace hushgate::account
