#pragma once
// A small blocking HTTP/1.1 client over a raw TCP socket, for tests of the HTTP transport:
// requests are written byte for byte as the test builds them, and responses are read back with
// their status, headers in order and body. Every read has a deadline. One connection belongs
// to one thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zarn::mcp::test {

inline constexpr std::chrono::milliseconds kHttpTimeout{30'000};

struct HttpResponse {
  std::string version;  // "HTTP/1.1"
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  // The value of the first header named `name` (any case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        same = std::tolower(static_cast<unsigned char>(key[i])) ==
               std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) return value;
    }
    return std::nullopt;
  }
};

// "POST {target} HTTP/1.1" with Host, the Content-Type when given, Content-Length and `body`.
// `extra_headers` are whole header lines without their line end.
inline std::string build_request(std::string_view method, std::string_view target,
                                 std::string_view body,
                                 std::optional<std::string_view> content_type = "application/json",
                                 const std::vector<std::string>& extra_headers = {}) {
  std::string out;
  out.reserve(body.size() + 256);
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost\r\n");
  if (content_type) out.append("Content-Type: ").append(*content_type).append("\r\n");
  for (const auto& line : extra_headers) out.append(line).append("\r\n");
  out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  out.append(body);
  return out;
}

// The established connections to a server listening on IPv4 `port`, and the bytes they hold
// that the server has not read yet, from /proc/net/tcp (absent on other systems: none found).
struct ServerSideSockets {
  std::size_t connections = 0;
  std::size_t unread = 0;
};

inline ServerSideSockets server_side_sockets(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  ServerSideSockets found;
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "sl local_address rem_address st tx_queue:rx_queue ...", addresses and queues in hex
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = local.find(':');
    if (colon == std::string::npos || state != "01") continue;  // 01: established
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    ++found.connections;
    found.unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return found;
}

// Waits until the server on IPv4 `port` has at least `connections` connections and has read
// everything they sent. False when that has not happened within 30 s.
inline bool wait_until_read_by_server(std::uint16_t port, std::size_t connections) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    ServerSideSockets sockets = server_side_sockets(port);
    if (sockets.connections >= connections && sockets.unread == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class RawHttpConnection {
 public:
  // Connects to `host` (an IPv4 or IPv6 literal) on `port`; nullopt when that fails.
  [[nodiscard]] static std::optional<RawHttpConnection> connect(const std::string& host,
                                                                std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      length = sizeof(sockaddr_in6);
    } else {
      return std::nullopt;
    }
    int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    RawHttpConnection connection(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) return std::nullopt;
    return connection;
  }

  RawHttpConnection(RawHttpConnection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}
  RawHttpConnection& operator=(RawHttpConnection&&) = delete;
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;
  ~RawHttpConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes all of `bytes`; false when the connection refuses them.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Ends the sending direction; responses can still be read.
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  // Reads one response: the head, then as many body bytes as Content-Length says (none for a
  // 1xx response). nullopt when the connection ends first, the head is malformed, or the
  // deadline passes.
  [[nodiscard]] std::optional<HttpResponse> read_response(
      std::chrono::milliseconds timeout = kHttpTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) return std::nullopt;
    }
    std::string head = pending_.substr(0, head_end);
    pending_.erase(0, head_end + 4);

    HttpResponse response;
    std::size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    std::size_t space = status_line.find(' ');
    if (space == std::string::npos || status_line.size() < space + 4) return std::nullopt;
    response.version = status_line.substr(0, space);
    response.status = std::stoi(status_line.substr(space + 1, 3));
    while (line_end != std::string::npos) {
      std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) return std::nullopt;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      response.headers.emplace_back(line.substr(0, colon), std::move(value));
    }
    if (response.status >= 100 && response.status < 200) return response;
    auto length = response.header("Content-Length");
    if (!length) return std::nullopt;
    const std::size_t body_size = std::stoul(*length);
    while (pending_.size() < body_size) {
      if (!fill(deadline)) return std::nullopt;
    }
    response.body = pending_.substr(0, body_size);
    pending_.erase(0, body_size);
    return response;
  }

  // True when the server closes the connection (or resets it) before the deadline without
  // sending anything more.
  [[nodiscard]] bool closed_by_server(std::chrono::milliseconds timeout = kHttpTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t before = pending_.size();
    while (fill(deadline)) {
    }
    return pending_.size() == before && !timed_out_;
  }

  // Which of `connections` the server closes (or resets) first, waiting on all of them at once;
  // what they receive meanwhile is kept for read_response. nullopt at the deadline.
  [[nodiscard]] static std::optional<std::size_t> first_closed_by_server(
      const std::vector<RawHttpConnection*>& connections,
      std::chrono::milliseconds timeout = kHttpTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pollfd> polled;
    for (const RawHttpConnection* c : connections) polled.push_back({c->fd_, POLLIN, 0});
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return std::nullopt;
      for (std::size_t i = 0; ready > 0 && i < polled.size(); ++i) {
        if (polled[i].revents == 0) continue;
        char buffer[65536];
        ssize_t n = ::recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          connections[i]->pending_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          return i;
        }
      }
    }
  }

  // Everything received and not yet taken by read_response.
  [[nodiscard]] const std::string& pending() const { return pending_; }

 private:
  explicit RawHttpConnection(int fd) : fd_(fd) {}

  // Appends what the socket has to `pending_`; false at the end of the stream, on an error or
  // at the deadline (then timed_out_ is set).
  bool fill(std::chrono::steady_clock::time_point deadline) {
    timed_out_ = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out_ = true;
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_ = -1;
  std::string pending_;
  bool timed_out_ = false;
};

}  // namespace zarn::mcp::test
