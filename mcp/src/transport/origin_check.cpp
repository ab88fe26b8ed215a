/*
 * Decides from the Origin and Host fields whether an HTTP request may reach a server bound to a
 * given local endpoint. Both checks cut their text down to a host with authority_host, then
 * compare that host case-insensitively with the three loopback spellings. allows_host also accepts
 * the listener's own address, which the constructor renders once in Host-field form. The
 * constructor also decides once whether Host is checked at all, from whether the bound address is
 * loopback after any IPv4-mapped IPv6 address is unmapped.
 */
#include "transport/origin_check.hpp"

#include <array>

#include <boost/beast/core/string.hpp>

namespace zarn::mcp {

namespace {

constexpr std::array<std::string_view, 3> kLoopbackNames = {"localhost", "127.0.0.1", "[::1]"};

// Empty text counts as a port, so "localhost:" yields the host "localhost".
bool is_port(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The host of an authority "host" or "host:port" (port digits, possibly none); an IPv6 host
// keeps its brackets. Empty when the text is not of that form.
std::string_view authority_host(std::string_view authority) {
  std::size_t host_end;
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return {};
    // Step past ']' so the brackets stay in the host: "[::1]:8080" finds ']' at 4, host_end
    // becomes 5, and the host is "[::1]".
    ++host_end;
  } else {
    host_end = authority.find(':');
    if (host_end == std::string_view::npos) host_end = authority.size();
  }
  std::string_view rest = authority.substr(host_end);
  // Anything after the host other than ':' plus digits yields empty: "a:b:c" leaves ":b:c", whose
  // tail is not all digits.
  if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1)))) return {};
  return authority.substr(0, host_end);
}

bool is_loopback_name(std::string_view host) {
  for (std::string_view name : kLoopbackNames) {
    if (boost::beast::iequals(host, name)) return true;
  }
  return false;
}

bool is_loopback_address(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .is_loopback();
  }
  return address.is_loopback();
}

}  // namespace

OriginCheck::OriginCheck(const boost::asio::ip::tcp::endpoint& local)
    : checks_host_(is_loopback_address(local.address())) {
  const boost::asio::ip::address& address = local.address();
  // The brackets match how a Host field writes an IPv6 host, so allows_host can compare the two
  // directly.
  own_host_ = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

bool OriginCheck::is_local_origin(std::string_view origin) {
  std::size_t scheme_end = origin.find("://");
  // A missing "://" or an empty scheme, as in "null" or "://x", makes the origin foreign.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  return is_loopback_name(authority_host(origin.substr(scheme_end + 3)));
}

bool OriginCheck::allows_host(std::string_view host) const {
  if (!checks_host_) return true;
  std::string_view name = authority_host(host);
  // A malformed Host reduces to an empty name, which matches neither test and is refused.
  return is_loopback_name(name) || (!name.empty() && boost::beast::iequals(name, own_host_));
}

}  // namespace zarn::mcp
