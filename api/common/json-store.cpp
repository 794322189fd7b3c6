#include "json-store.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "utf8.hpp"

namespace hushgate::common {

std::filesystem::path StorePath(std::string_view fileName) {
  return UserConfigDir() / "hushgate" / fileName;
}

Expected<std::optional<std::string>> ReadStoreFile(const std::filesystem::path& path) {
  std::string content;
  auto found = ReadStoreFile(path, content);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  return content;
}

Expected<bool> ReadStoreFile(const std::filesystem::path& path, std::string& content) {
  content.clear();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenForReading(path), &std::fclose);
  if (!file) {
    if (errno == ENOENT) return false;
    return std::unexpected(ErrorFromErrno("open " + path.string(), errno));
  }
  // Straight into the string for the size the file has now; the loop reads on to its actual end.
  std::error_code sizeError;
  if (const auto size = std::filesystem::file_size(path, sizeError); !sizeError && size > 0) {
    auto read = [&](char* data, size_t capacity) {
      return std::fread(data, 1, capacity, file.get());
    };
#if defined(__cpp_lib_string_resize_and_overwrite)
    content.resize_and_overwrite(static_cast<size_t>(size), read);
#else
    content.resize(static_cast<size_t>(size));
    content.resize(read(content.data(), content.size()));
#endif
  }
  char buffer[16384];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) content.append(buffer, n);
  if (std::ferror(file.get())) {
    return std::unexpected(ErrorFromErrno("read " + path.string(), errno != 0 ? errno : EIO));
  }
  return true;
}

Expected<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // A syntax error, a number out of range or anything else the library refuses. Drop its
    // "[json.exception.parse_error.101] " tag; the rest reads as a message.
    std::string_view message = e.what();
    if (message.starts_with('[')) {
      if (auto end = message.find("] "); end != std::string_view::npos) {
        message.remove_prefix(end + 2);
      }
    }
    return Fail(std::string(message));
  }
}

namespace {

// Simple case folding for the letters that object keys can hold. The Kelvin sign and the long s
// fold onto ASCII letters, so they are matched too.
bool EqualFold(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) -> char32_t {
    auto c = static_cast<unsigned char>(s[0]);
    if (s.starts_with("\xE2\x84\xAA")) {  // U+212A KELVIN SIGN
      s.remove_prefix(3);
      return U'k';
    }
    if (s.starts_with("\xC5\xBF")) {  // U+017F LATIN SMALL LETTER LONG S
      s.remove_prefix(2);
      return U's';
    }
    s.remove_prefix(1);
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    return c;
  };
  while (!a.empty() && !b.empty()) {
    if (next(a) != next(b)) return false;
  }
  return a.empty() && b.empty();
}

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t c) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  ForEachUtf8(
      text,
      [&](char32_t c, std::string_view bytes) {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          case '<':
          case '>':
          case '&':
          // Line and paragraph separators end lines in JavaScript; escaping them keeps the
          // text safe to embed in a script.
          case 0x2028:
          case 0x2029:
            AppendUnicodeEscape(out, c);
            break;
          default:
            if (c < 0x20) {
              AppendUnicodeEscape(out, c);
            } else {
              out.append(bytes);
            }
        }
      },
      // One replacement character per byte that starts no well-formed sequence.
      [&] { AppendUnicodeEscape(out, 0xFFFD); });
  out += '"';
}

void AppendValue(std::string& out, const Json& value, int depth) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  if (value.is_object()) {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      AppendString(out, key);
      out += ": ";
      AppendValue(out, member, depth + 1);
    }
    newline(depth);
    out += '}';
  } else if (value.is_array()) {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      newline(depth + 1);
      AppendValue(out, element, depth + 1);
    }
    newline(depth);
    out += ']';
  } else if (value.is_string()) {
    AppendString(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();  // numbers, booleans and null
  }
}

}  // namespace

const Json* FindMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // An exact match wins over one that differs only in case.
  if (auto it = object.find(key); it != object.end()) return &*it;
  for (const auto& [name, member] : object.items()) {
    if (EqualFold(name, key)) return &member;
  }
  return nullptr;
}

std::string FormatStoreJson(const Json& value) {
  std::string out;
  AppendValue(out, value, 0);
  return out;
}

}  // namespace hushgate::common
