/*
 * Tests OriginCheck against tables of inputs. is_local_origin decides whether an Origin value
 * names this machine over loopback. allows_host decides whether a Host value is acceptable for a
 * given listener endpoint. A loopback listener accepts only loopback names and its own address. A
 * listener bound anywhere else accepts any Host, even an empty one.
 */
#include "transport/origin_check.hpp"

#include <string>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

TEST(OriginCheck, OriginsNamingLoopbackOnly) {
  struct Case {
    std::string origin;
    bool local;
  };
  const Case cases[] = {
      {"http://localhost", true},
      {"http://localhost:3777", true},
      {"https://127.0.0.1:443", true},
      {"http://[::1]:8080", true},
      {"HTTP://LOCALHOST:1", true},
      {"vscode-webview://localhost", true},
      {"http://evil.example:3777", false},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://localhost@evil.example", false},
      {"http://evil.example@localhost", false},
      {"http://localhost:80x", false},
      {"http://localhost/path", false},
      {"http://127.0.0.2", false},
      {"http://[::2]", false},
      {"http://[::1", false},
      {"null", false},
      {"localhost", false},
      {"://localhost", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The origin is printed in quotes so that a failure on the empty string is still readable.
    EXPECT_EQ(OriginCheck::is_local_origin(c.origin), c.local) << '"' << c.origin << '"';
  }
}

TEST(OriginCheck, HostsOnALoopbackListener) {
  struct Case {
    std::string host;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost", true},
      {"localhost:3777", true},
      {"LocalHost:3777", true},
      {"127.0.0.1", true},
      {"127.0.0.1:80", true},
      {"[::1]", true},
      {"[::1]:3777", true},
      {"localhost:", true},
      {"127.0.0.2:3777", true},
      {"evil.example", false},
      {"evil.example:3777", false},
      {"127.0.0.3:3777", false},
      {"localhost:x", false},
      {"localhost.:3777", false},
      {"::1", false},
      {"[::1]x", false},
      {"", false},
  };
  // The listener's own address counts as a name of this machine.
  const OriginCheck check(tcp::endpoint(make_address("127.0.0.2"), 3777));
  for (const auto& c : cases) {
    EXPECT_EQ(check.allows_host(c.host), c.allowed) << '"' << c.host << '"';
  }
}

TEST(OriginCheck, HostsOnOtherListeners) {
  // Wildcard and non-loopback listeners skip the Host check entirely.
  for (const char* address : {"0.0.0.0", "192.168.1.5", "::", "fe80::1"}) {
    const OriginCheck check(tcp::endpoint(make_address(address), 3777));
    EXPECT_TRUE(check.allows_host("evil.example:3777")) << address;
    EXPECT_TRUE(check.allows_host("")) << address;
  }
  // Any address in 127/8, ::1 and an IPv4-mapped loopback address all turn the check on.
  for (const char* address : {"127.0.0.1", "127.9.9.9", "::1", "::ffff:127.0.0.1"}) {
    const OriginCheck check(tcp::endpoint(make_address(address), 3777));
    EXPECT_FALSE(check.allows_host("evil.example:3777")) << address;
    EXPECT_TRUE(check.allows_host("localhost:3777")) << address;
  }
  const OriginCheck mapped(tcp::endpoint(make_address("::ffff:127.0.0.1"), 3777));
  // A mapped listener also accepts its own address written in brackets.
  EXPECT_TRUE(mapped.allows_host("[::ffff:127.0.0.1]:3777"));
}

}  // namespace
}  // namespace zarn::mcp
