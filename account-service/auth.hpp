#pragma once

#include <string>
#include <string_view>

#include "account-service/store.hpp"

namespace hushgate::account {

// How much work an Argon2id password hash costs. Interactive is the product's; Minimal exists so
// that tests which create many accounts do not spend their time hashing.
enum class PasswordCost { Interactive, Minimal };

// Prepares libsodium; false when the platform offers it no random source.
bool InitCrypto();

// An Argon2id hash in the self-describing text form, salt and parameters included.
Expected<std::string> HashPassword(std::string_view password, PasswordCost cost);
bool VerifyPassword(std::string_view hash, std::string_view password);

// A fresh 256-bit bearer token (URL-safe base64, 43 characters) and the hash that is stored.
struct IssuedToken {
  std::string token;
  TokenHash hash;
};
IssuedToken NewToken();
TokenHash HashToken(std::string_view token);

}  // namespace hushgate::account
