#pragma once

// The file side of Hushgate's stores (the website and the software block lists).
//
//   StorePath("blocked.json")        <config>/hushgate/blocked.json, where <config> is the user's
//                                    configuration folder ($XDG_CONFIG_HOME, else ~/.config; the
//                                    roaming application-data folder on Windows). When that
//                                    folder cannot be found the path is "hushgate/blocked.json",
//                                    relative to the working folder; this is not an error.
//   ReadStoreFile(path)              the whole content; std::nullopt when the file does not exist
//                                    (an empty store, not an error); any other read error as is.
//   WriteStoreFile(path, content)    creates the folder with its parents (0755), writes a
//                                    temporary file beside the target, syncs it to disk and
//                                    renames it over the target. A crash leaves the complete old
//                                    or the complete new file, never a mix, and a reader that
//                                    takes no lock never sees half a file. A new file gets mode
//                                    0600; an existing file keeps its mode.
//   ReplaceFileContent(path, content, mode)
//                                    the same crash-safe replacement for any file whose folder
//                                    exists: an existing file keeps its mode and owner, a new one
//                                    gets the mode given. Where a rename over the file is
//                                    impossible (a file bind-mounted over it) it is rewritten in
//                                    place. A link to the file stays a link (POSIX): the file it
//                                    leads to is replaced.
//   OpenForReading(path)             the file opened for reading in binary mode by its full name,
//                                    whatever characters the user's folder names hold; nullptr
//                                    with errno set when it cannot be opened.
//   ParseJson(text)                  the document, or an error carrying the parser's message for
//                                    the caller to wrap ("parse websites storage: ..."). A `null`
//                                    document parses fine: the caller decides what it means.
//   FindMember(object, key)          an object's member by key, ignoring case; nullptr when the
//                                    value is not an object or has no such member.
//   FormatStoreJson(value)           the exact bytes a store file holds: two blanks of indentation
//                                    per level, `{}` and `[]` for empty containers, no line end
//                                    after the last brace, `<` `>` `&` U+2028 U+2029 and control
//                                    characters escaped, invalid UTF-8 written as U+FFFD.
//
// None of these take a lock; each store's package serialises its own reads and writes.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace hushgate::common {

// Objects keep their members in the order they were added, which is the order a store writes.
using Json = nlohmann::ordered_json;

// The user's configuration folder, or an empty path when the platform cannot say.
std::filesystem::path UserConfigDir();

std::filesystem::path StorePath(std::string_view fileName);

Expected<std::optional<std::string>> ReadStoreFile(const std::filesystem::path& path);
// The same into a string the caller keeps (its capacity is reused); false when the file does
// not exist.
Expected<bool> ReadStoreFile(const std::filesystem::path& path, std::string& content);

Status WriteStoreFile(const std::filesystem::path& path, std::string_view content);

std::FILE* OpenForReading(const std::filesystem::path& path);

Status ReplaceFileContent(const std::filesystem::path& path, std::string_view content,
                          int newFileMode);

Expected<Json> ParseJson(std::string_view text);

const Json* FindMember(const Json& object, std::string_view key);

std::string FormatStoreJson(const Json& value);

}  // namespace hushgate::common
