#pragma once

// The JSON the bridge carries between the page and App, without Qt: a call's arguments as the
// page passes them (a JSON array text), and the values a call answers with.
//
//   DecodeArguments<Params...>(argsJson)  one value per parameter type, in order: a text
//                                         parameter takes a JSON string (absent or null is the
//                                         empty text); a list of records takes a JSON array of
//                                         objects whose known keys hold strings. The first bad
//                                         argument is refused with its place named.
//   Reply(value)                          the answer for the page: the value as JSON text, a
//                                         failed value as its error message. Bytes of a text
//                                         that are not valid UTF-8 become U+FFFD, so a name read
//                                         from any file can be answered.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/common/error.hpp"
#include "api/common/json-store.hpp"
#include "api/software/blocker.hpp"
#include "api/software/installed-apps.hpp"
#include "api/website/blocker.hpp"

namespace hushgate {

using common::Json;

// What the page receives: JSON text (empty for "no value") or an error message.
using BridgeAnswer = std::expected<std::string, std::string>;

namespace website {
void to_json(Json& j, const BlockedWebsite& w);
void to_json(Json& j, const Result& r);
}  // namespace website

namespace software {
void to_json(Json& j, const BlockedSoftware& s);
void to_json(Json& j, const Result& r);
void to_json(Json& j, const InstalledSoftware& s);
}  // namespace software

// The call's arguments as a JSON array; anything else is refused.
common::Expected<Json> ParseArguments(std::string_view argsJson);

common::Expected<std::string> DecodeArgument(const Json& args, size_t index,
                                             std::type_identity<std::string_view>);
common::Expected<std::vector<website::BlockedWebsite>> DecodeArgument(
    const Json& args, size_t index, std::type_identity<std::vector<website::BlockedWebsite>>);
common::Expected<std::vector<software::BlockedSoftware>> DecodeArgument(
    const Json& args, size_t index, std::type_identity<std::vector<software::BlockedSoftware>>);

template <class Param>
using DecodedArgument =
    decltype(*DecodeArgument(Json(), 0, std::type_identity<std::remove_cvref_t<Param>>()));

template <class... Params>
using DecodedArguments = std::tuple<std::remove_cvref_t<DecodedArgument<Params>>...>;

template <class... Params>
common::Expected<DecodedArguments<Params...>> DecodeArguments(std::string_view argsJson) {
  auto args = ParseArguments(argsJson);
  if (!args) return std::unexpected(args.error());
  return [&]<size_t... I>(std::index_sequence<I...>)
      ->common::Expected<DecodedArguments<Params...>> {
    [[maybe_unused]] auto decoded =
        std::tuple{DecodeArgument(*args, I, std::type_identity<std::remove_cvref_t<Params>>())...};
    std::optional<common::Error> error;
    ((!error && !std::get<I>(decoded) ? void(error = std::get<I>(decoded).error()) : void()), ...);
    if (error) return std::unexpected(*error);
    return DecodedArguments<Params...>{std::move(*std::get<I>(decoded))...};
  }
  (std::index_sequence_for<Params...>());
}

// JSON text of any value, invalid UTF-8 in its texts replaced.
std::string EncodeJson(const Json& value);

BridgeAnswer Reply(const std::string& text);
BridgeAnswer Reply(const common::Status& status);
BridgeAnswer ReplyError(const common::Error& error);

template <class T>
BridgeAnswer Reply(const common::Expected<T>& value) {
  if (!value) return ReplyError(value.error());
  return EncodeJson(Json(*value));
}

}  // namespace hushgate
