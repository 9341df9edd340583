// The dictionary's hash index at every size, for dictionaries built by sets
// and by the parser: order, replacement in place, removal, the key limit,
// and growth that runs out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/fail_alloc.h"
#include "settings/kelvor_json.h"

namespace {

using kelvor::dict_guard;

struct model_entry {
  std::string key;
  bool null;
  std::string val;
};

// Checks every entry, and every key's lookup, against the model.
void expect_matches(const kelvor__dict &d, const std::vector<model_entry> &m, const char *when) {
  ASSERT_EQ(d.count, m.size()) << when;
  for (size_t i = 0; i < m.size(); ++i) {
    const kelvor__dict_entry &e = d.items[i];
    ASSERT_EQ(std::string(e.key, e.key_len), m[i].key) << when << " at " << i;
    ASSERT_EQ(e.key[e.key_len], '\0');
    if (m[i].null) {
      ASSERT_EQ(e.val, nullptr) << when << " " << m[i].key;
    } else {
      ASSERT_NE(e.val, nullptr) << when << " " << m[i].key;
      ASSERT_EQ(std::string(e.val, e.val_len), m[i].val) << when << " " << m[i].key;
      ASSERT_EQ(e.val[e.val_len], '\0');
    }
    ASSERT_EQ(kelvor__dict_find(&d, m[i].key.data(), m[i].key.size()), static_cast<long>(i))
        << when << " " << m[i].key;
  }
}

long model_find(const std::vector<model_entry> &m, const std::string &k) {
  for (size_t i = 0; i < m.size(); ++i)
    if (m[i].key == k) return static_cast<long>(i);
  return -1;
}

// Random sets (new keys, longer and shorter replacements, nulls, values
// taken from the dictionary itself) and removals, growing through several
// sizes of the array and its index and shrinking back, checked against a
// plain list after every step.
TEST(DictIndex, BehavesLikeAnOrderedListAtEverySize) {
  std::mt19937 rng(12345);
  dict_guard d;
  std::vector<model_entry> m;
  auto pick_key = [&](size_t universe) {
    return "key" + std::to_string(rng() % universe) + (rng() % 7 == 0 ? "/x" : "");
  };
  for (int step = 0; step < 6000; ++step) {
    size_t universe = step < 3000 ? 400 : 60;  // grow, then mostly remove
    std::string k = pick_key(universe);
    const auto op = rng() % 10;
    if (op < 6 || (op < 8 && step < 3000)) {
      bool null = rng() % 9 == 0;
      std::string v(rng() % 40, static_cast<char>('a' + rng() % 26));
      const char *src = v.data();
      // Now and then the new value is read from another entry's own copy.
      if (!null && d->count != 0 && rng() % 5 == 0) {
        const kelvor__dict_entry &other = d->items[rng() % d->count];
        if (other.val != nullptr) {
          v.assign(other.val, other.val_len);
          src = other.val;
        }
      }
      ASSERT_EQ(kelvor__dict_set(d.get(), k.data(), k.size(), null ? nullptr : src, v.size(), null),
                0);
      long at = model_find(m, k);
      if (at >= 0)
        m[at] = {k, null, null ? "" : v};
      else
        m.push_back({k, null, null ? "" : v});
    } else {
      long at = model_find(m, k);
      EXPECT_EQ(kelvor__dict_remove(d.get(), k.data(), k.size()), at >= 0 ? 1 : 0);
      if (at >= 0) m.erase(m.begin() + at);
    }
    std::string missing = "absent" + std::to_string(step);
    ASSERT_EQ(kelvor__dict_find(d.get(), missing.data(), missing.size()), -1);
    if (step % 50 == 0 || m.size() == 33 || m.size() == 32) {
      expect_matches(d.d, m, ("step " + std::to_string(step)).c_str());
      if (HasFatalFailure()) return;
    }
  }
  expect_matches(d.d, m, "end");
}

TEST(DictIndex, KeysDifferingOnlyInCaseOrLengthStayApart) {
  dict_guard d;
  std::vector<model_entry> m;
  for (int i = 0; i < 200; ++i) {
    for (std::string k : {"Key" + std::to_string(i), "key" + std::to_string(i),
                          "Key" + std::to_string(i) + std::string(1, '\0')}) {
      ASSERT_EQ(kelvor__dict_set(d.get(), k.data(), k.size(), k.data(), k.size(), 0), 0);
      m.push_back({k, false, k});
    }
  }
  expect_matches(d.d, m, "filled");
  EXPECT_EQ(kelvor__dict_find(d.get(), "KEY1", 4), -1);
  EXPECT_EQ(kelvor__dict_find(d.get(), "", 0), -1);
  ASSERT_EQ(kelvor__dict_set(d.get(), "", 0, "empty key", 9, 0), 0);
  EXPECT_EQ(kelvor__dict_find(d.get(), "", 0), 600);
}

// Parsing a large document with repeated members: the first position and
// the last value win, as in a small one.
TEST(DictIndex, ParsedRepeatsKeepFirstPlaceAndLastValue) {
  std::string text = "{";
  std::vector<model_entry> m;
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 300; ++k) {
      std::string key = "Field" + std::to_string(k);
      std::string val =
          std::string(static_cast<size_t>((k * 7 + round * 13) % 23), 'x') + std::to_string(round);
      if (text.size() > 1) text += ',';
      text += "\"" + key + "\":\"" + val + "\"";
      if (round == 0)
        m.push_back({key, false, val});
      else
        m[static_cast<size_t>(k)].val = val;
    }
  }
  text += ",\"Field7\":null}";
  m[7] = {"Field7", true, ""};
  dict_guard d;
  const char *msg = nullptr;
  ASSERT_EQ(kelvor__dict_parse(text.data(), text.size(), d.get(), &msg), 0) << msg;
  expect_matches(d.d, m, "parsed");
}

TEST(DictIndex, KeyLimitHoldsWithTheIndex) {
  std::string text = "{";
  for (int i = 0; i < 4096; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
  dict_guard d;
  const char *msg = nullptr;
  ASSERT_EQ(kelvor__dict_parse((text + ",\"5\":2}").c_str(), text.size() + 7, d.get(), &msg), 0);
  EXPECT_EQ(d->count, 4096u);
  EXPECT_STREQ(kelvor__dict_get(d.get(), "5"), "2");
  EXPECT_STREQ(kelvor__dict_get(d.get(), "4095"), "1");
  kelvor__dict_free(d.get());
  std::string over = text + ",\"4096\":1}";
  kelvor__parse_reason why = KELVOR__PARSE_OK;
  ASSERT_EQ(kelvor__dict_parse(over.data(), over.size(), d.get(), &msg, &why), -8);
  EXPECT_STREQ(msg, "too many keys or out of memory");
  EXPECT_EQ(why, KELVOR__PARSE_KEY_LIMIT);
  EXPECT_EQ(d->count, 0u);
}

// The array and its index grow together. With every allocation refused in
// turn from the point where a parsed dictionary's reserved room is full, a
// set either succeeds whole or returns -8 with every entry as it was, and
// every key is found either way.
TEST(DictIndex, GrowingPastTheReservedRoomFailsWhole) {
  std::string text = "{";
  std::vector<model_entry> parsed;
  for (int i = 0; i < 40; ++i) {
    std::string k = "key" + std::to_string(i);
    text += (i ? ",\"" : "\"") + k + "\":\"value\"";
    parsed.push_back({k, false, "value"});
  }
  text += "}";
  bool saw_failure = false, saw_success = false;
  for (long budget = 0; budget < 6; ++budget) {
    dict_guard d;
    const char *msg = nullptr;
    ASSERT_EQ(kelvor__dict_parse(text.data(), text.size(), d.get(), &msg), 0) << msg;
    std::vector<model_entry> m = parsed;
    // Fill the room reserved from the text's length, then go past it.
    const size_t reserved = d->cap;
    ASSERT_GE(reserved, m.size());
    {
      test::fail_from refuse(budget);
      for (size_t i = m.size(); i < reserved * 2 + 1; ++i) {
        std::string k = "more" + std::to_string(i);
        int rc = kelvor__dict_set(d.get(), k.data(), k.size(), k.data(), k.size(), 0);
        if (rc != 0) {
          EXPECT_EQ(rc, -8);
          saw_failure = true;
          break;
        }
        m.push_back({k, false, k});
      }
    }
    if (m.size() == reserved * 2 + 1) saw_success = true;
    expect_matches(d.d, m, ("budget " + std::to_string(budget)).c_str());
    ASSERT_EQ(kelvor__dict_find(d.get(), "absent", 6), -1);
  }
  EXPECT_TRUE(saw_failure);
  EXPECT_TRUE(saw_success);
}

// A text of members shorter than most grows its index while it is parsed:
// with memory refused from each point in turn, the parse either fails with
// the memory message and leaves nothing, or gives every member.
TEST(DictIndex, ShortMembersGrowTheIndexDuringTheParse) {
  std::string text = "{";
  std::vector<model_entry> m;
  for (int i = 0; i < 300; ++i) {
    std::string k = "k" + std::to_string(i);
    text += (i ? ",\"" : "\"") + k + "\":" + std::to_string(i % 10);
    m.push_back({k, false, std::to_string(i % 10)});
  }
  text += "}";
  bool failed = false, parsed = false;
  for (long budget = 0; budget < 20 && !parsed; ++budget) {
    dict_guard d;
    const char *msg = nullptr;
    kelvor__parse_reason why = KELVOR__PARSE_OK;
    int rc;
    {
      test::fail_from refuse(budget);
      rc = kelvor__dict_parse(text.data(), text.size(), d.get(), &msg, &why);
    }
    if (rc != 0) {
      failed = true;
      EXPECT_STREQ(msg, "too many keys or out of memory");
      EXPECT_EQ(why, KELVOR__PARSE_OUT_OF_MEMORY);
      EXPECT_EQ(d->count, 0u);
      continue;
    }
    parsed = true;
    EXPECT_GT(budget, 1);  // the block, then at least one larger index
    expect_matches(d.d, m, "parsed");
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(parsed);
}

}  // namespace
