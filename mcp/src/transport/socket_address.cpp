#include "transport/socket_address.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <string>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/error_code.hpp>

namespace zarn::mcp {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal number with at most `max_digits` digits and a value up to `max`.
template <typename T>
std::optional<T> parse_decimal(std::string_view text, std::size_t max_digits, T max) {
  if (!all_digits(text) || text.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return static_cast<T>(value);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  return parse_decimal<std::uint16_t>(text, 5, 65535);
}

// Dotted decimal: four numbers 0-255, none with a leading zero (which some readers take as
// octal).
std::optional<boost::asio::ip::address_v4> parse_ipv4(std::string_view text) {
  boost::asio::ip::address_v4::bytes_type bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t dot = text.find('.');
    bool last = i + 1 == bytes.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    std::string_view part = text.substr(0, dot);
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    auto value = parse_decimal<unsigned char>(part, 3, 255);
    if (!value) return std::nullopt;
    bytes[i] = *value;
    if (!last) text.remove_prefix(dot + 1);
  }
  return boost::asio::ip::address_v4(bytes);
}

std::optional<boost::asio::ip::address_v6> parse_ipv6(std::string_view text) {
  std::uint32_t zone = 0;
  std::size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    auto parsed = parse_decimal<std::uint32_t>(text.substr(percent + 1), 10, 0xFFFFFFFFu);
    if (!parsed) return std::nullopt;
    zone = *parsed;
    text = text.substr(0, percent);
  }
  // The longest form is eight groups with an embedded IPv4 tail; anything longer is not an
  // address, and a NUL byte must not cut the text short.
  if (text.empty() || text.size() > 45 || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address_v6(std::string(text).c_str(), ec);
  if (ec) return std::nullopt;
  address.scope_id(zone);
  return address;
}

}  // namespace

boost::asio::ip::tcp::endpoint SocketAddress::endpoint() const {
  return boost::asio::ip::tcp::endpoint(address, port);
}

std::string SocketAddress::to_string() const {
  std::string out;
  if (address.is_v4()) {
    out = address.to_v4().to_string();
  } else {
    auto v6 = address.to_v6();
    std::uint32_t zone = v6.scope_id();
    // The zone is shown as its number, never as an interface name.
    v6.scope_id(0);
    out = "[" + v6.to_string();
    if (zone != 0) out += "%" + std::to_string(zone);
    out += "]";
  }
  out += ":" + std::to_string(port);
  return out;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    auto v6 = parse_ipv6(text.substr(1, close - 1));
    auto port = parse_port(text.substr(close + 2));
    if (!v6 || !port) return std::nullopt;
    return SocketAddress{boost::asio::ip::address(*v6), *port};
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto v4 = parse_ipv4(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  if (!v4 || !port) return std::nullopt;
  return SocketAddress{boost::asio::ip::address(*v4), *port};
}

}  // namespace zarn::mcp
