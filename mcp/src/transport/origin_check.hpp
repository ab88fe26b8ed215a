#pragma once
// Which requests the HTTP transport serves by the host names they carry. A web page can make a
// browser send requests to a server on loopback by pointing a name of its own at 127.0.0.1
// (DNS rebinding); the browser then sends that name in Host and the page's origin in Origin,
// and reads the answers. Requests that name a foreign host in either are refused.

#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace zarn::mcp {

class OriginCheck {
 public:
  // The check for a listener bound to `local`. On a loopback address Host must name this
  // machine as well; a listener that other machines reach checks Origin only, since its users
  // reach it by names it cannot know.
  explicit OriginCheck(const boost::asio::ip::tcp::endpoint& local);

  // True when an Origin field may reach the server: "scheme://host" with an optional port,
  // whose host is localhost, 127.0.0.1 or [::1] (any case). "null" and anything that is not an
  // origin are foreign.
  [[nodiscard]] static bool is_local_origin(std::string_view origin);

  // True when a Host field may reach the server: any value on a listener that is not on
  // loopback; else "host" or "host:port" whose host is one of the loopback names above or the
  // listener's own address.
  [[nodiscard]] bool allows_host(std::string_view host) const;

 private:
  bool checks_host_ = false;
  std::string own_host_;  // the listener's address as a Host field writes it: "127.0.0.2", "[::1]"
};

}  // namespace zarn::mcp
