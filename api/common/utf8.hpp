#pragma once

#include <string>
#include <string_view>

namespace hushgate::common {

// Length of the well-formed UTF-8 sequence at the start of text, with its character in `code`;
// 0 when there is none (empty text, a stray byte, an overlong form, a surrogate, or a value past
// U+10FFFF).
size_t DecodeUtf8(std::string_view text, char32_t& code);

void AppendUtf8(std::string& out, char32_t code);

// Walks the text one character at a time: character(code, bytes) for each well-formed one,
// invalid() for each byte that starts none (which the caller writes as U+FFFD).
template <class Character, class Invalid>
void ForEachUtf8(std::string_view text, Character character, Invalid invalid) {
  while (!text.empty()) {
    char32_t code = static_cast<unsigned char>(text[0]);
    size_t length = code < 0x80 ? 1 : DecodeUtf8(text, code);
    if (length == 0) {
      invalid();
      length = 1;
    } else {
      character(code, text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// UTF-8 text with every character mapped to its simple lower-case form (the whole of Unicode,
// not only A-Z); bytes that are not valid UTF-8 are kept as they are.
std::string ToLowerUnicode(std::string_view text);

// The platform's simple lower-case mapping of one character.
char32_t ToLowerCharacter(char32_t c);

// UTF-8 to the UTF-16 of the Windows API and back. Windows builds only.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace hushgate::common
