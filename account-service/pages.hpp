#pragma once

#include <string_view>

namespace hushgate::account {

// The two pages of the product's web site that the sign-in screen links to. Each is one
// self-contained HTML document; the sign-up page posts to this service's own sign-up operation.
std::string_view SignUpPage();
std::string_view ForgotPasswordPage();

}  // namespace hushgate::account
