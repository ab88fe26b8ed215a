#pragma once
// How many of the bytes sent on a connected Unix stream socket its peer has not read yet,
// counted byte by byte. The sending side's own count (SIOCOUTQ) drops only when the peer has
// read a whole buffer that one write made, so a peer that reads a byte at a time looks idle to
// it; the peer's receive queue, read through the kernel's socket diagnostics, does not.
// One thread at a time.

#include <array>
#include <cstdint>
#include <optional>

namespace zarn::mcp {

class PeerBacklog {
 public:
  // Does not own `fd`. Finds the peer once; unread_bytes() yields nothing when the system
  // cannot tell (no socket diagnostics, not a Unix socket, no peer).
  explicit PeerBacklog(int fd);
  ~PeerBacklog();

  PeerBacklog(const PeerBacklog&) = delete;
  PeerBacklog& operator=(const PeerBacklog&) = delete;

  // Bytes waiting in the peer's receive queue, or nothing when that cannot be read (for
  // instance once the peer has closed).
  [[nodiscard]] std::optional<std::uint64_t> unread_bytes();

 private:
  int diagnostics_ = -1;  // a netlink socket, or -1
  std::uint32_t peer_inode_ = 0;
  std::array<std::uint32_t, 2> peer_cookie_{};  // the kernel's name for this peer, not a later one
  std::uint32_t sequence_ = 0;
};

}  // namespace zarn::mcp
