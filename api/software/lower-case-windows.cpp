#include <windows.h>

#include "process-name.hpp"

namespace hushgate::software {

char32_t lowerCaseCharacter(char32_t c) {
  // The invariant locale's table maps the Basic Multilingual Plane, which holds every cased
  // letter that executable names use.
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in = static_cast<wchar_t>(c);
  wchar_t out = in;
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) !=
      1) {
    return c;
  }
  return static_cast<char32_t>(out);
}

}  // namespace hushgate::software
