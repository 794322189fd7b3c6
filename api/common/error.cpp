/*
 * Builds error messages with context in front and keeps each wrapped error in a chain that can be
 * searched by kind.
 */
#include "error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace hushgate::common {

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

Error Error::Wrap(std::string_view context, Error inner) {
  // The outer error has kind Other; the real kind stays with the inner one, so callers need Is()
  // and not kind().
  Error outer(std::string(context) + ": " + inner.message_, ErrorKind::Other);
  outer.inner_ = std::make_shared<const Error>(std::move(inner));
  return outer;
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->inner()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

Error ErrorFromErrno(std::string_view context, int errnum) {
  ErrorKind kind = ErrorKind::Other;
  if (errnum == EACCES || errnum == EPERM) kind = ErrorKind::PermissionDenied;
  if (errnum == ENOENT) kind = ErrorKind::NotFound;
  std::string text = std::strerror(errnum);
  // Lower case, as the text follows the context.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return Error::Wrap(context, Error(text, kind));
}

}  // namespace hushgate::common
