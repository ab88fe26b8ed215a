#pragma once
// A literal IP address with a port, as the `--http` option takes it: no host names, no name
// lookup. Keeps the text form that messages show.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zarn::mcp {

// A scoped IPv6 address keeps its numeric zone index in `address`.
struct SocketAddress {
  boost::asio::ip::address address;
  std::uint16_t port = 0;

  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const;
  // "a.b.c.d:port", or "[v6]:port" with the address compressed and "%zone" inside the brackets
  // when the zone index is not zero.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Reads "a.b.c.d:port" (dotted decimal, no leading zeros) or "[v6]:port", also
// "[v6%zone]:port" with a decimal zone index. Anything else, host names, a missing address or a
// missing port included, gives nullopt.
[[nodiscard]] std::optional<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace zarn::mcp
