#pragma once
// The one session state of a serve run: the active brand and project ids given on the command
// line, and the brand revision this process serves for each brand it has resolved. Guarded by
// one reader-writer lock, held only for a copy or one map update, never across a suspension.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace zarn::mcp {

class SessionState {
 public:
  SessionState(std::optional<std::string> brand_id, std::optional<std::string> project_id)
      : brand_id_(std::move(brand_id)), project_id_(std::move(project_id)) {}

  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  [[nodiscard]] std::optional<std::string> active_brand_id() const {
    std::shared_lock lock(mutex_);
    return brand_id_;
  }
  [[nodiscard]] std::optional<std::string> active_project_id() const {
    std::shared_lock lock(mutex_);
    return project_id_;
  }

  // Sets the brand's pin, inserting or overwriting it.
  void pin_revision(const std::string& brand_id, std::int64_t revision) {
    std::unique_lock lock(mutex_);
    pinned_revisions_[brand_id] = revision;
  }

  // The brand's pin; when it has none, pins `head` and returns it. One hold of the lock.
  [[nodiscard]] std::int64_t pinned_or_pin(const std::string& brand_id, std::int64_t head) {
    std::unique_lock lock(mutex_);
    return pinned_revisions_.try_emplace(brand_id, head).first->second;
  }

 private:
  mutable std::shared_mutex mutex_;
  // State below is protected by mutex_. The ids never change after construction.
  std::optional<std::string> brand_id_;
  std::optional<std::string> project_id_;
  std::unordered_map<std::string, std::int64_t> pinned_revisions_;
};

}  // namespace zarn::mcp
