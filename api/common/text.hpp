#pragma once

#include <string>
#include <string_view>

namespace hushgate::common {

// Trims Unicode white space (ASCII blanks and controls \t\n\v\f\r, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends of UTF-8 text.
std::string_view TrimSpace(std::string_view text);

// Lower-cases A-Z only; every other byte is kept.
std::string ToLowerAscii(std::string_view text);

}  // namespace hushgate::common
