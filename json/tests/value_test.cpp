/*
 * Tests Object's keyed operations at sizes on both sides of a threshold, since per the test
 * comment lookup changes how it works there. It checks replacement in place, order kept on
 * iteration, erase, and that copies, assignment and moves keep their entries findable. It also
 * checks that entries added with append_unchecked are found by key.
 */
#include "zarn/json/value.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zarn::json {
namespace {

std::string key(int i) { return "key" + std::to_string(i); }

// Sizes on both sides of the point where objects start keeping an index.
class ObjectLookupTest : public ::testing::TestWithParam<int> {};

// Setting an existing key replaces its value without moving it: begin() + i still yields key(i)
// after even keys get -i. erase returns whether a member was removed, so a second erase of key0
// returns false. A copy is independent; adding "new" to it leaves the original without that key.
TEST_P(ObjectLookupTest, SetFindEraseAndCopy) {
  const int n = GetParam();
  Object o;
  for (int i = 0; i < n; ++i) o.set(key(i), i);
  for (int i = 0; i < n; i += 2) o.set(key(i), -i);  // replaced in place
  ASSERT_EQ(o.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    ASSERT_NE(o.find(key(i)), nullptr) << i;
    EXPECT_EQ(*o.find(key(i)), Value(i % 2 == 0 ? -i : i));
    EXPECT_EQ((o.begin() + i)->first, key(i));
  }
  EXPECT_EQ(o.find("absent"), nullptr);

  EXPECT_TRUE(o.erase(key(0)));
  EXPECT_FALSE(o.erase(key(0)));
  EXPECT_EQ(o.find(key(0)), nullptr);
  for (int i = 1; i < n; ++i) ASSERT_NE(o.find(key(i)), nullptr) << i;

  Object copy = o;
  copy.set("new", true);
  EXPECT_NE(copy, o);
  EXPECT_EQ(o.find("new"), nullptr);
  ASSERT_NE(copy.find("new"), nullptr);
  for (int i = 1; i < n; ++i) ASSERT_EQ(*copy.find(key(i)), *o.find(key(i))) << i;

  Object assigned;
  assigned = copy;
  EXPECT_EQ(assigned, copy);
  ASSERT_NE(assigned.find("new"), nullptr);
  Object moved = std::move(assigned);
  ASSERT_NE(moved.find(key(n - 1)), nullptr);
}

// 15, 16 and 17 sit around the size at which the object starts indexing; 1000 exercises lookup
// well past it.
INSTANTIATE_TEST_SUITE_P(Sizes, ObjectLookupTest, ::testing::Values(3, 15, 16, 17, 100, 1000));

TEST(ObjectTest, AppendUncheckedIsFoundToo) {
  Object o;
  for (int i = 0; i < 50; ++i) o.append_unchecked(key(i), i);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(*o.find(key(i)), Value(i));
  EXPECT_EQ(Value(o).find(key(7))->as_int64(), 7);
}

}  // namespace
}  // namespace zarn::json
