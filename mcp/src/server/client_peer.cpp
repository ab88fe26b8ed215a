/*
 * Keeps the pending-reply table keyed by id text. Each slot is called outside pending_mutex_,
 * after the table has been changed, so a slot's code can call back into the peer without blocking
 * on that mutex.
 */
#include "server/client_peer.hpp"

#include <utility>
#include <vector>

#include "zarn/json/writer.hpp"

namespace zarn::mcp {

std::string id_text(const json::Value& id) {
  // A string id "7" and the number 7 both give the key 7.
  if (const std::string* text = id.if_string()) return *text;
  return json::to_compact(id);
}

void ClientPeer::add_pending(std::string id, ReplySlot slot) {
  std::optional<ReplySlot> replaced;
  {
    std::lock_guard lock(pending_mutex_);
    auto [it, inserted] = pending_.try_emplace(std::move(id));
    // The older slot is moved out here and closed only after the new slot is stored and the lock
    // is released.
    if (!inserted) replaced.emplace(std::move(it->second));
    it->second = std::move(slot);
  }
  if (replaced && *replaced) (*replaced)(std::nullopt);
}

std::optional<ReplySlot> ClientPeer::take_pending(std::string_view id) {
  std::lock_guard lock(pending_mutex_);
  // A temporary string is built because find on this map takes a key of its own type.
  auto it = pending_.find(std::string(id));
  if (it == pending_.end()) return std::nullopt;
  ReplySlot slot = std::move(it->second);
  pending_.erase(it);
  return slot;
}

void ClientPeer::close_pending() {
  std::unordered_map<std::string, ReplySlot> closed;
  {
    std::lock_guard lock(pending_mutex_);
    // Swapping empties pending_ at once, so a slot added while the old slots are being closed goes
    // into the fresh table and stays open.
    closed.swap(pending_);
  }
  // Slots are closed outside the lock: a waiter's code runs when its slot closes.
  for (auto& [id, slot] : closed) {
    if (slot) slot(std::nullopt);
  }
}

}  // namespace zarn::mcp
