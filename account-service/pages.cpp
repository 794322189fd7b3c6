#include "account-service/pages.hpp"

namespace hushgate::account {

namespace {

#define HUSHGATE_PAGE_HEAD(title)                                                           \
  "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"                 \
  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"              \
  "<title>" title                                                                           \
  " · Hushgate</title>\n<style>\n"                                                         \
  "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"  \
  "background:#f6f7f9;color:#111827;font:16px/1.5 system-ui,-apple-system,'Segoe UI',"      \
  "sans-serif}\n"                                                                           \
  "main{width:100%;max-width:384px;margin:24px;padding:32px;background:#fff;"               \
  "border:1px solid #e5e7eb;border-radius:12px;box-shadow:0 1px 3px rgba(0,0,0,.06)}\n"     \
  "h1{font-size:24px;margin:0 0 4px}p{color:#4b5563;margin:0 0 16px}\n"                     \
  "label{display:block;font-size:14px;font-weight:500;margin:16px 0 6px}\n"                 \
  "input{box-sizing:border-box;width:100%;padding:8px 10px;font:inherit;"                   \
  "border:1px solid #d1d5db;border-radius:8px}\n"                                           \
  "button{width:100%;margin-top:20px;padding:10px;font:inherit;font-weight:500;color:#fff;" \
  "background:#111827;border:0;border-radius:8px;cursor:pointer}\n"                         \
  "button:disabled{opacity:.6;cursor:default}\n"                                            \
  "code{font-size:14px;background:#f3f4f6;padding:1px 4px;border-radius:4px}\n"             \
  "#status{min-height:24px;margin:16px 0 0}.error{color:#b91c1c}.done{color:#047857}\n"     \
  "</style>\n</head>\n<body>\n<main>\n"

constexpr std::string_view kSignUp =
    HUSHGATE_PAGE_HEAD("Create your account") R"html(<h1>Create your account</h1>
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
</main>
</body>
</html>
)html";

constexpr std::string_view kForgotPassword =
    HUSHGATE_PAGE_HEAD("Reset your password") R"html(<h1>Reset your password</h1>
<p>Your account lives in the account service on this computer, which sends no e-mail. A password
is therefore reset on this computer itself.</p>
<p>If you still know your password, change it in Hushgate: open the menu under your name, choose
<strong>Edit profile</strong> and fill in the password fields.</p>
<p>If you have forgotten it, stop the account service and run, with the same database it uses:</p>
<p><code>hushgate-account-service --reset-password you@example.com</code></p>
<p>It asks for a new password, signs the account out everywhere and ends. Start the service again
and sign in with the new password.</p>
</main>
</body>
</html>
)html";

#undef HUSHGATE_PAGE_HEAD

}  // namespace

std::string_view SignUpPage() { return kSignUp; }
std::string_view ForgotPasswordPage() { return kForgotPassword; }

}  // namespace hushgate::account
