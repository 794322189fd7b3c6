/*
 * Checks the text and the chain of wrapped errors, and which kind an errno value gets.
 */
#include "api/common/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace hushgate::common {
namespace {

TEST(Error, WrapPutsContextInFrontAndKeepsTheInnerError) {
  const Error inner("invalid start time");
  const Error outer = Error::Wrap("parse websites storage", inner);
  EXPECT_EQ(outer.message(), "parse websites storage: invalid start time");
  ASSERT_NE(outer.inner(), nullptr);
  EXPECT_EQ(outer.inner()->message(), "invalid start time");
}

TEST(Error, KindIsFoundAnywhereInTheChain) {
  const Error denied = ErrorFromErrno("open /etc/hosts", EACCES);
  // The denied error already wraps the system text, so the kind sits three levels below the
  // outermost error and Is has to walk down to it.
  const Error wrapped = Error::Wrap("write hosts", Error::Wrap("apply", denied));
  EXPECT_TRUE(wrapped.Is(ErrorKind::PermissionDenied));
  EXPECT_FALSE(wrapped.Is(ErrorKind::NotFound));
  EXPECT_TRUE(ErrorFromErrno("x", EPERM).Is(ErrorKind::PermissionDenied));
  EXPECT_TRUE(ErrorFromErrno("x", ENOENT).Is(ErrorKind::NotFound));
  EXPECT_FALSE(ErrorFromErrno("x", EIO).Is(ErrorKind::PermissionDenied));
  // strerror gives "No such file or directory"; the first letter is lowered.
  EXPECT_EQ(ErrorFromErrno("open f", ENOENT).message(), "open f: no such file or directory");
}

}  // namespace
}  // namespace hushgate::common
