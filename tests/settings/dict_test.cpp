/*
 * Exercises the ordered string dictionary through its set, get, find, remove and free calls, and
 * reads the entry array directly to check order, capacity and stored bytes. Each test fills its
 * own dict_guard, whose get() feeds the library functions and whose d member feeds the read
 * helpers. The last test runs two allocating sets under a rising allocation budget and compares
 * snapshots, so a failed set that left a partial change would show.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/fail_alloc.h"
#include "settings/kelvor_json.h"

namespace {

using kelvor::dict_guard;

std::string key_at(const kelvor__dict &d, size_t i) {
  return std::string(d.items[i].key, d.items[i].key_len);
}

TEST(Dict, FindTellsNullFromMissingWhereGetCannot) {
  dict_guard d;
  ASSERT_EQ(kelvor__dict_set(d.get(), "x", 1, nullptr, 0, 1), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "y", 1, "v", 1, 0), 0);
  EXPECT_EQ(kelvor__dict_get(d.get(), "x"), nullptr);
  EXPECT_EQ(kelvor__dict_get(d.get(), "missing"), nullptr);
  // The result is an index, so 0 is a hit on the first entry and -1 means missing; a plain truth
  // test would read both wrongly.
  EXPECT_EQ(kelvor__dict_find(d.get(), "x", 1), 0);
  EXPECT_EQ(kelvor__dict_find(d.get(), "missing", 7), -1);
  EXPECT_STREQ(kelvor__dict_get(d.get(), "y"), "v");
  // Exact, case-sensitive comparison by length and bytes.
  EXPECT_EQ(kelvor__dict_find(d.get(), "Y", 1), -1);
  // The length argument decides, not the terminator: "yy" with length 1 is the key "y" at index 1.
  EXPECT_EQ(kelvor__dict_find(d.get(), "yy", 1), 1);
  EXPECT_EQ(kelvor__dict_find(d.get(), "yy", 2), -1);
}

TEST(Dict, SetKeepsPlaceAndCopiesWithNul) {
  dict_guard d;
  ASSERT_EQ(kelvor__dict_set(d.get(), "a", 1, "1", 1, 0), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "b", 1, "2", 1, 0), 0);
  // The value has a NUL in its middle, so it is compared through val_len; val[3] is the terminator
  // stored after the three copied bytes.
  ASSERT_EQ(kelvor__dict_set(d.get(), "a", 1, "x\0y", 3, 0), 0);
  ASSERT_EQ(d->count, 2u);
  EXPECT_EQ(d->cap, 16u);
  EXPECT_EQ(key_at(d.d, 0), "a");
  EXPECT_EQ(std::string(d->items[0].val, d->items[0].val_len), std::string("x\0y", 3));
  EXPECT_EQ(d->items[0].val[3], '\0');
  // Absent value without the null flag stores the empty text; with the flag
  // the value arguments are ignored.
  ASSERT_EQ(kelvor__dict_set(d.get(), "e", 1, nullptr, 0, 0), 0);
  EXPECT_STREQ(kelvor__dict_get(d.get(), "e"), "");
  ASSERT_EQ(kelvor__dict_set(d.get(), "b", 1, "ignored", 7, 1), 0);
  EXPECT_EQ(d->items[1].val, nullptr);
  EXPECT_EQ(d->items[1].val_len, 0u);
}

TEST(Dict, ArrayGrowsBy16ThenDoubles) {
  dict_guard d;
  for (int i = 0; i < 33; ++i) {
    std::string k = "k" + std::to_string(i);
    ASSERT_EQ(kelvor__dict_set(d.get(), k.data(), k.size(), "v", 1, 0), 0);
    // Checked after insertion i: i = 15 fills the 16 slots, i = 16 forces 32, and i = 32, the 33rd
    // key, forces 64.
    EXPECT_EQ(d->cap, i < 16 ? 16u : i < 32 ? 32u : 64u);
  }
}

TEST(Dict, LimitOnDistinctKeysOnly) {
  dict_guard d;
  for (int i = 0; i < 4096; ++i) {
    std::string k = std::to_string(i);
    ASSERT_EQ(kelvor__dict_set(d.get(), k.data(), k.size(), nullptr, 0, 1), 0);
  }
  EXPECT_EQ(kelvor__dict_set(d.get(), "new", 3, "v", 1, 0), -8);
  EXPECT_EQ(d->count, 4096u);
  // "7" is already among the 4096 keys, so this set adds no entry and passes although the
  // dictionary is full.
  EXPECT_EQ(kelvor__dict_set(d.get(), "7", 1, "v", 1, 0), 0);
  EXPECT_STREQ(kelvor__dict_get(d.get(), "7"), "v");
}

TEST(Dict, RemoveClosesTheGap) {
  dict_guard d;
  for (const char *k : {"a", "b", "c"}) ASSERT_EQ(kelvor__dict_set(d.get(), k, 1, k, 1, 0), 0);
  EXPECT_EQ(kelvor__dict_remove(d.get(), "b", 1), 1);
  EXPECT_EQ(kelvor__dict_remove(d.get(), "b", 1), 0);
  ASSERT_EQ(d->count, 2u);
  EXPECT_EQ(key_at(d.d, 0), "a");
  EXPECT_EQ(key_at(d.d, 1), "c");
  // "c" moved from index 2 to 1, and the lookup by name has to follow it.
  EXPECT_STREQ(kelvor__dict_get(d.get(), "c"), "c");
  kelvor__dict_free(d.get());
  EXPECT_EQ(d->count, 0u);
  EXPECT_EQ(d->items, nullptr);
  kelvor__dict_free(d.get());  // harmless when empty
}

// The dictionary as (key, value or "<null>") pairs in order.
std::vector<std::pair<std::string, std::string>> snapshot(const kelvor__dict &d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < d.count; ++i)
    out.emplace_back(key_at(d, i), d.items[i].val ? std::string(d.items[i].val, d.items[i].val_len)
                                                  : std::string("<null>"));
  return out;
}

// Every allocation refused in turn, for a set that needs memory for a new
// key (the entry array is full) and for a replacement longer than any room
// left: each set either succeeds whole or returns -8 and changes nothing.
TEST(Dict, FailedSetLeavesDictionaryUnchanged) {
  const std::string long_value(5000, 'v');
  bool new_key_done = false, replace_done = false;
  for (long budget = 0; budget < 20 && !(new_key_done && replace_done); ++budget) {
    // Rebuilt for each budget, so a set that succeeded in one round cannot affect the next.
    dict_guard d;
    for (int i = 0; i < 16; ++i) {
      std::string k = "k" + std::to_string(i);
      ASSERT_EQ(kelvor__dict_set(d.get(), k.data(), k.size(), "1", 1, 0), 0);
    }
    ASSERT_EQ(d->count, d->cap);
    auto before = snapshot(d.d);
    int new_key, replace;
    {
      // The block confines the refusal to this one call; the checks after it run with allocation
      // working again.
      test::fail_from refuse(budget);
      new_key = kelvor__dict_set(d.get(), "new", 3, "2", 1, 0);
    }
    if (new_key == 0) {
      new_key_done = true;
      // On success the expected state is advanced, so the one comparison below serves both
      // outcomes.
      before.emplace_back("new", "2");
    } else {
      EXPECT_EQ(new_key, -8);
    }
    EXPECT_EQ(snapshot(d.d), before) << budget;
    {
      test::fail_from refuse(budget);
      replace = kelvor__dict_set(d.get(), "k3", 2, long_value.data(), long_value.size(), 0);
    }
    if (replace == 0) {
      replace_done = true;
      // Keys went in as k0 to k15 and a replacement keeps its place, so k3 is at index 3.
      before[3].second = long_value;
    } else {
      EXPECT_EQ(replace, -8);
    }
    EXPECT_EQ(snapshot(d.d), before) << budget;
    if (budget == 0) {
      EXPECT_EQ(new_key + replace, -16);  // both need memory
    }
  }
  // Without these two checks the loop could use up all 20 budgets on failures and still pass.
  EXPECT_TRUE(new_key_done);
  EXPECT_TRUE(replace_done);
}

}  // namespace
