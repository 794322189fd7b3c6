#include "account-service/pages.hpp"

#include <sodium.h>

#include <string>

namespace hushgate::account {

namespace {

// The app's look: its typeface, its colours, its fields and its round gradient buttons.
constexpr std::string_view kStyle = R"css(
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;
background:#f6f9fc;color:#0d253d;font:300 15px/1.4 "Inter",system-ui,sans-serif;
font-feature-settings:"ss01";-webkit-font-smoothing:antialiased}
main{width:100%;max-width:384px;margin:24px;padding:32px;background:#fff;
border:1px solid #e3e8ee;border-radius:16px;box-shadow:0 1px 3px #00377014}
h1{font-size:26px;font-weight:300;line-height:1.12;letter-spacing:-0.26px;margin:0 0 8px}
p{color:#5e6e86;margin:0 0 16px}strong{font-weight:500;color:#0d253d}
label{display:block;font-size:14px;font-weight:400;margin:16px 0 6px}
input{box-sizing:border-box;width:100%;height:40px;padding:8px 12px;font:inherit;color:#0d253d;
background:#fff;border:1px solid #a8c3de;border-radius:6px;outline:none}
input::placeholder{color:#5e6e86}
input:focus-visible{border-color:#533afd;box-shadow:0 0 0 3px rgba(83,58,253,.3)}
button{width:100%;height:40px;margin-top:24px;padding:0 16px;font:inherit;font-size:16px;
font-weight:400;color:#fff;background:linear-gradient(to bottom,#665efd,#533afd);
border:1px solid transparent;border-radius:9999px;cursor:pointer;outline:none}
button:hover{background:linear-gradient(to bottom,#533afd,#4434d4)}
button:active{background:linear-gradient(to bottom,#4434d4,#2e2b8c)}
button:focus-visible{box-shadow:0 0 0 3px rgba(83,58,253,.5)}
button:disabled{opacity:.5;cursor:default}
code{font-size:14px;background:#f6f9fc;border:1px solid #e3e8ee;padding:1px 4px;border-radius:6px}
#status{min-height:24px;margin:16px 0 0}.error{color:#b8174b}.done{color:#0d253d}
)css";

// One whole document: the head with the style sheet and its typeface, then `body` in the card.
std::string Page(std::string_view title, std::string_view body) {
  const auto font = PageFont();
  std::string encoded(sodium_base64_encoded_len(font.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), font.data(), font.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating zero
  std::string page;
  page.reserve(encoded.size() + kStyle.size() + body.size() + 512);
  page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += title;
  page += " · Hushgate</title>\n<style>\n@font-face{font-family:\"Inter\";font-style:normal;";
  page += "font-weight:100 900;font-display:swap;src:url(data:font/woff2;base64,";
  page += encoded;
  page += ") format(\"woff2\")}";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<main>\n";
  page += body;
  page += "</main>\n</body>\n</html>\n";
  return page;
}

constexpr std::string_view kSignUp = R"html(<h1>Create your account</h1>
<p>Your block lists are kept with this account. Once it exists, sign in from the Hushgate window.</p>
<form id="signup" novalidate>
<label for="name">Name</label>
<input id="name" name="name" autocomplete="name" required>
<label for="email">Email</label>
<input id="email" name="email" type="email" autocomplete="email" placeholder="you@example.com" required>
<label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="new-password" minlength="8" required>
<button type="submit">Create account</button>
<p id="status" role="alert"></p>
</form>
<script>
const form = document.getElementById("signup");
const status = document.getElementById("status");
form.addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = form.querySelector("button");
  const show = (text, kind) => { status.textContent = text; status.className = kind; };
  show("", "");
  button.disabled = true;
  try {
    const response = await fetch("/api/auth/sign-up/email", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({
        name: document.getElementById("name").value,
        email: document.getElementById("email").value,
        password: document.getElementById("password").value}),
    });
    const body = await response.json().catch(() => ({}));
    if (response.ok) {
      form.reset();
      show("Your account has been created. You can now sign in from Hushgate.", "done");
    } else {
      const message = Array.isArray(body.message) ? body.message.join(" ") : body.message;
      show(message || "Sign-up failed. Please try again.", "error");
    }
  } catch (error) {
    show("The account service cannot be reached. Please try again.", "error");
  } finally {
    button.disabled = false;
  }
});
</script>
)html";

constexpr std::string_view kForgotPassword = R"html(<h1>Reset your password</h1>
<p>Your account lives in the account service on this computer, which sends no e-mail. A password
is therefore reset on this computer itself.</p>
<p>If you still know your password, change it in Hushgate: open the menu under your name, choose
<strong>Edit profile</strong> and fill in the password fields.</p>
<p>If you have forgotten it, stop the account service and run, with the same database it uses:</p>
<p><code>hushgate-account-service --reset-password you@example.com</code></p>
<p>It asks for a new password, signs the account out everywhere and ends. Start the service again
and sign in with the new password.</p>
)html";

}  // namespace

std::string_view SignUpPage() {
  static const std::string page = Page("Create your account", kSignUp);
  return page;
}

std::string_view ForgotPasswordPage() {
  static const std::string page = Page("Reset your password", kForgotPassword);
  return page;
}

}  // namespace hushgate::account
