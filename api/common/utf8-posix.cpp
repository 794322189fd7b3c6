#include <locale.h>
#include <wctype.h>

#include "utf8.hpp"

namespace hushgate::common {

char32_t ToLowerCharacter(char32_t c) {
  // C.UTF-8 carries the full Unicode case tables whatever locale the user runs in.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace hushgate::common
