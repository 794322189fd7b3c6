#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace hushgate::common {

// The kinds of failure a caller has to tell apart. A refused hosts write, for one, is retried
// through the administrator prompt, however deep in a chain of context the refusal sits.
enum class ErrorKind { Other, PermissionDenied, NotFound };

// An error message, lower case and without a full stop. Wrapping adds context in front
// ("parse websites storage: <inner>") and keeps the inner error reachable.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other);

  // "<context>: <inner message>", with the inner error attached.
  static Error Wrap(std::string_view context, Error inner);

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* inner() const { return inner_.get(); }

  // True when this error or any error it wraps is of the kind.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_;
  std::shared_ptr<const Error> inner_;
};

// A value or an error. Backend operations never throw.
template <class T>
using Expected = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}

inline std::unexpected<Error> FailWrapped(std::string_view context, Error inner) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(inner)));
}

// An operating-system error number as an error: "<context>: <system text>", with the kind
// derived from the number (EACCES and EPERM are permission errors, ENOENT is not-found).
Error ErrorFromErrno(std::string_view context, int errnum);

// The same for a Windows error code (GetLastError()): ERROR_ACCESS_DENIED is a permission error,
// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND are not-found. Windows builds only.
Error ErrorFromWindowsCode(std::string_view context, unsigned long code);

}  // namespace hushgate::common
