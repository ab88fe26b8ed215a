#pragma once
// The stdio peer: the queue through which server-to-client requests would go out, and the table
// of requests waiting for the client's reply. Shared between the stdio transport and the
// server's `current_sampling` slot. The pending table is guarded by its own mutex; the queue is
// fixed at construction.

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
// when the slot is closed without one.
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
  void add_pending(std::string id, ReplySlot slot);
  // Removes and returns the slot registered under `id`, if any.
  [[nodiscard]] std::optional<ReplySlot> take_pending(std::string_view id);
  // Removes every entry and closes its slot.
  void close_pending();

 private:
  // Where frames this peer sends would go: the transport's output, one line each.
  std::shared_ptr<WriteQueue> outbound_;

  std::mutex pending_mutex_;
  std::unordered_map<std::string, ReplySlot> pending_;  // guarded by pending_mutex_
};

}  // namespace zarn::mcp
