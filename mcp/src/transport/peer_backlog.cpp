/*
 * Measures how many bytes a Unix stream socket's peer has not yet read, by querying the kernel's
 * socket diagnostics over a netlink socket. The constructor stats the descriptor to get its inode,
 * asks about that socket to learn its peer's inode, then asks about the peer to learn its cookie.
 * It keeps the netlink socket open only when both answers arrive. Each unread_bytes call then asks
 * about the peer again, by inode and cookie, and returns its receive-queue length. Every request
 * carries a fresh sequence number so that leftover replies to earlier requests can be skipped. Off
 * Linux, every query yields nothing.
 */
#include "transport/peer_backlog.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#endif

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zarn::mcp {

namespace {

#ifdef __linux__

// What one diagnostics answer reports about a socket; unread stays empty when the answer carries
// no receive-queue attribute.
struct SocketFacts {
  std::array<std::uint32_t, 2> cookie{};  // tells this socket from a later one with its inode
  std::uint32_t peer_inode = 0;
  std::optional<std::uint32_t> unread;
};

// Asks the kernel about the Unix socket with `inode` and `cookie` (all ones: any cookie). Nothing
// when it does not answer (no such socket any more, diagnostics not built in) or the answer
// cannot be read.
std::optional<SocketFacts> ask(int diagnostics, std::uint32_t inode,
                               std::array<std::uint32_t, 2> cookie, std::uint32_t sequence) {
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = AF_UNIX;
  // All state bits are set, so the socket matches whatever state it is in.
  message.request.udiag_states = ~0U;
  message.request.udiag_ino = inode;
  // Asks for the peer's inode and the queue lengths as attributes of the answer.
  message.request.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
  message.request.udiag_cookie[0] = cookie[0];
  message.request.udiag_cookie[1] = cookie[1];
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(diagnostics, &message, sizeof message, 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  // A short or failed send is handled like a missing answer.
  if (sent != static_cast<ssize_t>(sizeof message)) return std::nullopt;

  // The kernel queues its answer before the request returns; anything older is skipped.
  alignas(nlmsghdr) char reply[4096];
  for (;;) {
    // With MSG_DONTWAIT, an empty queue makes recv fail at once, so the query yields nothing
    // instead of blocking.
    ssize_t got = ::recv(diagnostics, reply, sizeof reply, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    auto left = static_cast<unsigned>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      // Answers to older requests still queued carry older sequence numbers and are passed over.
      if (header->nlmsg_seq != sequence) continue;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
        return std::nullopt;  // NLMSG_ERROR: no such socket, or no diagnostics
      }
      const auto* found = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      SocketFacts facts;
      facts.cookie = {found->udiag_cookie[0], found->udiag_cookie[1]};
      // The attributes follow the fixed unix_diag_msg; their byte count is whatever remains of
      // this message.
      auto attributes_left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *found));
      for (auto* attribute = reinterpret_cast<const rtattr*>(found + 1);
           RTA_OK(attribute, attributes_left); attribute = RTA_NEXT(attribute, attributes_left)) {
        if (attribute->rta_type == UNIX_DIAG_PEER &&
            RTA_PAYLOAD(attribute) >= sizeof facts.peer_inode) {
          std::memcpy(&facts.peer_inode, RTA_DATA(attribute), sizeof facts.peer_inode);
        } else if (attribute->rta_type == UNIX_DIAG_RQLEN &&
                   RTA_PAYLOAD(attribute) >= sizeof(unix_diag_rqlen)) {
          unix_diag_rqlen lengths;
          std::memcpy(&lengths, RTA_DATA(attribute), sizeof lengths);
          facts.unread = lengths.udiag_rqueue;
        }
      }
      return facts;
    }
  }
}

#endif

}  // namespace

PeerBacklog::PeerBacklog(int fd) {
#ifdef __linux__
  struct stat status{};
  // Only a socket has an inode the diagnostics can be asked about; any other descriptor leaves
  // diagnostics_ at -1.
  if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
  diagnostics_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diagnostics_ < 0) return;
  constexpr std::array<std::uint32_t, 2> kAnyCookie{~0U, ~0U};
  const std::optional<SocketFacts> own =
      ask(diagnostics_, static_cast<std::uint32_t>(status.st_ino), kAnyCookie, ++sequence_);
  const std::optional<SocketFacts> peer =
      own && own->peer_inode != 0 ? ask(diagnostics_, own->peer_inode, kAnyCookie, ++sequence_)
                                  : std::nullopt;
  if (peer) {
    peer_inode_ = own->peer_inode;
    // Later queries pass this cookie instead of all ones.
    peer_cookie_ = peer->cookie;
    return;
  }
  ::close(diagnostics_);
  diagnostics_ = -1;
#else
  (void)fd;
#endif
}

PeerBacklog::~PeerBacklog() {
  if (diagnostics_ >= 0) ::close(diagnostics_);
}

std::optional<std::uint64_t> PeerBacklog::unread_bytes() {
#ifdef __linux__
  if (diagnostics_ < 0) return std::nullopt;
  const std::optional<SocketFacts> peer = ask(diagnostics_, peer_inode_, peer_cookie_, ++sequence_);
  // A missing RQLEN attribute also yields nothing, not zero.
  if (!peer || !peer->unread) return std::nullopt;
  return *peer->unread;
#else
  return std::nullopt;
#endif
}

}  // namespace zarn::mcp
