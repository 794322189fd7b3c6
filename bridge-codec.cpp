/*
 * Translates between the page's JSON and the C++ values of the bound methods. ParseArguments
 * checks the outer array, then the DecodeArgument overload for a parameter's type takes one value
 * by its index, with lists of records read through a table of keys. Bad input comes back as an
 * error that the caller can pass to ReplyError, not as an exception.
 */
#include "bridge-codec.hpp"

#include <array>

#include "api/common/utf8.hpp"

namespace hushgate {

// ---- The bridge's JSON form of the records: exactly these keys, in this order. ----

namespace website {
// The JSON library finds to_json by argument-dependent lookup, so each overload must stay in the
// namespace of its record.
void to_json(Json& j, const BlockedWebsite& w) {
  j = Json{{"domain", w.domain}, {"startTime", w.startTime}, {"endTime", w.endTime}};
}
void to_json(Json& j, const Result& r) { j = Json{{"domain", r.domain}, {"message", r.message}}; }
}  // namespace website

namespace software {
void to_json(Json& j, const BlockedSoftware& s) {
  j = Json{{"processName", s.processName}, {"startTime", s.startTime}, {"endTime", s.endTime}};
}
void to_json(Json& j, const Result& r) {
  j = Json{{"processName", r.processName}, {"message", r.message}};
}
void to_json(Json& j, const InstalledSoftware& s) {
  j = Json{{"name", s.name}, {"processName", s.processName}, {"iconBase64", s.iconBase64}};
}
}  // namespace software

namespace {

// The keys of the records the page passes in, and the fields they fill.
template <class Record>
struct Fields;
template <>
struct Fields<website::BlockedWebsite> {
  using R = website::BlockedWebsite;
  // Pairs each key with the member it fills, so one loop serves both record types. A new field
  // needs a line here, a larger array size and a key in to_json.
  static constexpr std::array<std::pair<const char*, std::string R::*>, 3> list{
      {{"domain", &R::domain}, {"startTime", &R::startTime}, {"endTime", &R::endTime}}};
};
template <>
struct Fields<software::BlockedSoftware> {
  using R = software::BlockedSoftware;
  static constexpr std::array<std::pair<const char*, std::string R::*>, 3> list{
      {{"processName", &R::processName}, {"startTime", &R::startTime}, {"endTime", &R::endTime}}};
};

// Counts from one for the reader: index 0 is "argument 1".
std::string Place(size_t index) { return "argument " + std::to_string(index + 1); }

// Absent keys of a record are empty texts; a value of the wrong kind is refused with its place.
template <class Record>
common::Expected<std::vector<Record>> DecodeRecords(const Json& args, size_t index) {
  // A missing list is refused rather than read as empty: an empty list clears every block.
  if (index >= args.size() || !args[index].is_array()) {
    return common::Fail(Place(index) + " is not a list");
  }
  std::vector<Record> records;
  for (const Json& item : args[index]) {
    // Taken before the record is added, so the first item is "entry 1".
    const std::string entry = "entry " + std::to_string(records.size() + 1);
    if (!item.is_object()) return common::Fail(entry + " of the list is not an object");
    Record& record = records.emplace_back();
    for (const auto& [key, field] : Fields<Record>::list) {
      auto it = item.find(key);
      // The field keeps its empty text, so {"domain": "a.com", "endTime": null} gives a.com with
      // both times empty. Keys outside the table are never looked at.
      if (it == item.end() || it->is_null()) continue;
      if (!it->is_string()) {
        return common::Fail(std::string(key) + " of " + entry + " is not a text");
      }
      record.*field = it->template get<std::string>();
    }
  }
  return records;
}

}  // namespace

common::Expected<Json> ParseArguments(std::string_view argsJson) {
  // With exceptions off, malformed text gives a discarded value, which is no array either, so the
  // next check refuses both cases.
  Json args = Json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
  if (!args.is_array()) return common::Fail("the call's arguments are not a JSON array");
  return args;
}

// The unnamed last parameter carries no data and only selects the overload. The result is an
// owning string, since a view would depend on the lifetime of args.
common::Expected<std::string> DecodeArgument(const Json& args, size_t index,
                                             std::type_identity<std::string_view>) {
  // Unlike a list, a missing text is allowed: with ["a.com"], index 1 reads as empty.
  if (index >= args.size() || args[index].is_null()) return std::string();
  if (!args[index].is_string()) return common::Fail(Place(index) + " is not a text");
  return args[index].get<std::string>();
}

common::Expected<std::vector<website::BlockedWebsite>> DecodeArgument(
    const Json& args, size_t index, std::type_identity<std::vector<website::BlockedWebsite>>) {
  return DecodeRecords<website::BlockedWebsite>(args, index);
}

common::Expected<std::vector<software::BlockedSoftware>> DecodeArgument(
    const Json& args, size_t index, std::type_identity<std::vector<software::BlockedSoftware>>) {
  return DecodeRecords<software::BlockedSoftware>(args, index);
}

std::string EncodeJson(const Json& value) {
  // The default handler would throw on invalid UTF-8; this one puts replacement characters in its
  // place.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

BridgeAnswer Reply(const std::string& text) { return EncodeJson(Json(text)); }

BridgeAnswer Reply(const common::Status& status) {
  if (!status) return ReplyError(status.error());
  // Success without a value is an empty answer, not a JSON null.
  return std::string();
}

BridgeAnswer ReplyError(const common::Error& error) {
  // The message goes out as plain text and bypasses EncodeJson, so its UTF-8 is repaired here.
  return std::unexpected(common::ValidUtf8(error.message()));
}

}  // namespace hushgate
