/*
 * Checks the messages of IoError and TransportError. An OS error prints its system text followed
 * by "(os error N)", and keeps N. A custom error prints its text unchanged and has no number. Each
 * TransportError variant puts its own context before the wrapped IoError's message and reports
 * that message alone as its cause.
 */
#include "transport/transport_error.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

TEST(IoErrorTest, OsErrorsCarryTheirNumber) {
  EXPECT_EQ(IoError::from_errno(EADDRINUSE).message(), "Address already in use (os error 98)");
  EXPECT_EQ(IoError::from_errno(EADDRINUSE).os_error(), EADDRINUSE);
  EXPECT_EQ(IoError::from_error_code(boost::asio::error::connection_refused).message(),
            "Connection refused (os error 111)");
  // Not an error number: the library's own message.
  EXPECT_EQ(IoError::from_error_code(boost::asio::error::eof).message(), "End of file");
  EXPECT_EQ(IoError::custom("stream did not contain valid UTF-8").message(),
            "stream did not contain valid UTF-8");
  // A custom error carries no OS number.
  EXPECT_EQ(IoError::custom("x").os_error(), std::nullopt);
}

// causes() has exactly one entry, the IoError message without the variant's prefix.
TEST(TransportErrorTest, MessagesAndSingleCause) {
  struct Case {
    TransportError error;
    std::string message;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {TransportError::HttpBind{"127.0.0.1:3777", IoError::from_errno(EADDRINUSE)},
       "failed to bind HTTP listener on 127.0.0.1:3777: Address already in use (os error 98)",
       "Address already in use (os error 98)"},
      {TransportError::HttpBind{"[::1]:0", IoError::from_errno(EACCES)},
       "failed to bind HTTP listener on [::1]:0: Permission denied (os error 13)",
       "Permission denied (os error 13)"},
      {TransportError::Io{IoError::custom("stream did not contain valid UTF-8")},
       "transport I/O error: stream did not contain valid UTF-8",
       "stream did not contain valid UTF-8"},
      {TransportError::HttpServe{IoError::from_errno(EBADF)},
       "HTTP server error: Bad file descriptor (os error 9)", "Bad file descriptor (os error 9)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.causes(), std::vector<std::string>{c.cause});
  }
}

}  // namespace
}  // namespace zarn::mcp
