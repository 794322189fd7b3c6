/*
 * Turns passwords into slow, salted Argon2id hashes and makes random bearer tokens paired with a
 * fast SHA-256 hash. InitCrypto has to succeed before the other functions are used, because they
 * rely on an initialised libsodium. NewToken gets its hash through HashToken, so hashing the same
 * token text later gives an equal value.
 */
#include "account-service/auth.hpp"

#include <sodium.h>

namespace hushgate::account {

// sodium_init returns 1 when the library is already initialised, so calling this again still
// reports success.
bool InitCrypto() { return sodium_init() >= 0; }

Expected<std::string> HashPassword(std::string_view password, PasswordCost cost) {
  const bool interactive = cost == PasswordCost::Interactive;
  const auto ops = interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
  const auto memory = interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), ops, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return common::Fail("hash password: out of memory");
  }
  return std::string(hash);
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  // libsodium wants a terminated string of at most crypto_pwhash_STRBYTES bytes.
  const std::string stored(hash);
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

IssuedToken NewToken() {
  unsigned char random[32];
  randombytes_buf(random, sizeof random);
  // The 32 random bytes are 256 bits, which need 43 characters of 6 bits; the macro adds one for
  // the terminator.
  char text[sodium_base64_ENCODED_LEN(sizeof random, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, random, sizeof random,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(random, sizeof random);
  IssuedToken issued{.token = text, .hash = {}};
  issued.hash = HashToken(issued.token);
  return issued;
}

TokenHash HashToken(std::string_view token) {
  TokenHash hash;
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return hash;
}

}  // namespace hushgate::account
