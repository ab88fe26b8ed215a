#pragma once
// Bytes of request bodies that the HTTP transport holds at once, by every connection together.
// Thread safety: every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace zarn::mcp {

// Bytes of request bodies held at once, by every connection together. A request is charged
// for the bytes of its body as they arrive, never for the length it declares, so that no client
// can spend the budget with promises. Beyond the budget lies a grace of `grace` bytes, for bodies
// allowed to overdraw it for a while.
class BodyBudget {
 public:
  BodyBudget(std::size_t bytes, std::size_t grace)
      : free_(static_cast<std::int64_t>(bytes)), grace_(static_cast<std::int64_t>(grace)) {}

  // What one request holds of the budget, given back when the charge goes.
  class Charge {
   public:
    explicit Charge(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { (void)hold(0); }

    // Makes the charge `bytes` in all. False, the charge unchanged, when the increase is not
    // free.
    [[nodiscard]] bool hold(std::size_t bytes);
    // As hold(), drawing on the grace beyond the budget when the budget is spent.
    [[nodiscard]] bool hold_in_grace(std::size_t bytes);
    // Makes the charge `bytes` in all, whether or not they are free: for bytes already held that
    // refusing would not free.
    void hold_anyway(std::size_t bytes);

   private:
    bool hold_within(std::size_t bytes, std::int64_t overdraft);

    std::shared_ptr<BodyBudget> budget_;
    std::size_t bytes_ = 0;
  };

 private:
  std::mutex mutex_;
  // Guarded by mutex_. Below zero while charges in the grace or held anyway exceed the budget.
  std::int64_t free_;
  const std::int64_t grace_;
};

}  // namespace zarn::mcp
