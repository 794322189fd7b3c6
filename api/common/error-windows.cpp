/*
 * Turns a Windows error code into an error whose inner part holds the system's text and the kind,
 * where Is() finds it.
 */
#include <windows.h>

#include <system_error>

#include "error.hpp"

namespace hushgate::common {

Error ErrorFromWindowsCode(std::string_view context, unsigned long code) {
  ErrorKind kind = ErrorKind::Other;
  if (code == ERROR_ACCESS_DENIED) kind = ErrorKind::PermissionDenied;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) kind = ErrorKind::NotFound;
  return Error::Wrap(context, Error(std::system_category().message(static_cast<int>(code)), kind));
}

}  // namespace hushgate::common
