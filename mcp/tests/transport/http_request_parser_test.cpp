#include "transport/http_request_parser.hpp"

#include <string>

#include <boost/asio/buffer.hpp>
#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

// A declared length is the client's word: the parser makes room for no more than the largest
// body taken, whatever it says (found by fuzzing: a 3 GB length asked for 3 GB at once).
TEST(RequestParserTest, RoomForABodyIsBoundedWhateverTheDeclaredLength) {
  RequestParser parser;
  parser.eager(true);
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 3404242963\r\n\r\n{\"jsonrpc\"";
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(request), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_header_done());
  const std::string body = parser.take_body();
  EXPECT_EQ(body, "{\"jsonrpc\"");
  EXPECT_LE(body.capacity(), kMaxBodyBytes);
}

}  // namespace
}  // namespace zarn::mcp
