#pragma once
// The stdio peer: the stdio transport's output queue and the table of server-to-client requests
// waiting for the client's reply. Shared between the stdio transport and the server's
// `current_sampling` slot. The pending table is guarded by its own mutex; the queue is fixed at
// construction.
//
// Nothing in this program sends requests to the client, so the table stays empty: the transport
// looks every client response up in it (take_pending), finds nothing and logs it as unmatched,
// and empties the table when it ends (close_pending). The sending half (add_pending, ReplySlot,
// the queue held here) is kept as the place where such requests would be added; only tests use
// it today.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "io/write_queue.hpp"
#include "server/messages.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// A client's reply to a server-to-client request: its result, or its error.
using PeerReply = std::expected<json::Value, IncomingError>;
// The sending side of a single-use reply slot: called once, with the reply, or with nullopt
// when the slot is closed without one. Made only by a sender of server-to-client requests (see
// above).
using ReplySlot = std::move_only_function<void(std::optional<PeerReply>)>;

// The key under which a reply is looked up: a string id as its text without quotes, any other
// id as its compact JSON text (7, null, [1]).
[[nodiscard]] std::string id_text(const json::Value& id);

class ClientPeer {
 public:
  explicit ClientPeer(std::shared_ptr<WriteQueue> outbound) : outbound_(std::move(outbound)) {}

  ClientPeer(const ClientPeer&) = delete;
  ClientPeer& operator=(const ClientPeer&) = delete;

  // Registers the slot for the reply whose id text is `id`, replacing (and closing) an older one.
  // Kept for server-to-client requests; nothing in the program calls it yet.
  void add_pending(std::string id, ReplySlot slot);
  // Removes and returns the slot registered under `id`, if any.
  [[nodiscard]] std::optional<ReplySlot> take_pending(std::string_view id);
  // Removes every entry and closes its slot.
  void close_pending();

 private:
  // The transport's output, one line a frame: where server-to-client requests are to be written.
  // Nothing writes to it through the peer yet.
  std::shared_ptr<WriteQueue> outbound_;

  std::mutex pending_mutex_;
  std::unordered_map<std::string, ReplySlot> pending_;  // guarded by pending_mutex_
};

}  // namespace zarn::mcp
