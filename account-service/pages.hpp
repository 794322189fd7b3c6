#pragma once

#include <span>
#include <string_view>

namespace hushgate::account {

// The two pages of the product's web site that the sign-in screen links to. Each is one
// self-contained HTML document; the sign-up page posts to this service's own sign-up operation.
std::string_view SignUpPage();
std::string_view ForgotPasswordPage();

// The product's typeface as a WOFF2 file, which the pages carry inside their own style sheet.
std::span<const unsigned char> PageFont();

}  // namespace hushgate::account
