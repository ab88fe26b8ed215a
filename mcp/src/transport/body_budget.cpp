/*
 * Each charge records the bytes it holds and moves the shared free count by only the difference to
 * its new total, under the budget's mutex. Shrinking always succeeds, while growing needs free
 * bytes plus any overdraft.
 */
#include "transport/body_budget.hpp"

namespace zarn::mcp {

bool BodyBudget::Charge::hold(std::size_t bytes) { return hold_within(bytes, 0); }

bool BodyBudget::Charge::hold_in_grace(std::size_t bytes) {
  return hold_within(bytes, budget_->grace_);
}

bool BodyBudget::Charge::hold_within(std::size_t bytes, std::int64_t overdraft) {
  std::lock_guard lock(budget_->mutex_);
  const auto more = static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(bytes_);
  // Holding 100 and then 40 gives 60 back and is never refused.
  if (more > 0 && more > budget_->free_ + overdraft) return false;
  budget_->free_ -= more;
  bytes_ = bytes;
  return true;
}

void BodyBudget::Charge::hold_anyway(std::size_t bytes) {
  std::lock_guard lock(budget_->mutex_);
  budget_->free_ -= static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(bytes_);
  bytes_ = bytes;
}

}  // namespace zarn::mcp
