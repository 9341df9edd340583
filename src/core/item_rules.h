// The rules a list item is held to, in the order they are tested: one table
// read by the list output check and by the conformance runner's items
// check. Each rule carries the message of each check that tests it; the
// conformance check tests the rules that carry its message (the object, the
// name, no '/', the path, folder and size: rules 1, 2, 3, 5, 6 and 7), with
// its own wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <yyjson.h>

namespace kelvor {

// The checks that consult the table.
enum class item_check { output, conformance };

// What a rule asks of its member's value (the first member of that name).
enum class item_test {
  object,             // the item itself is an object
  non_empty_string,   // present, a string of at least one byte
  no_slash,           // (a string already) without '/'
  utf8,               // (a string already) well-formed UTF-8
  string,             // present, a string (may be empty)
  bool_if_present,    // absent, true or false
  size_if_present,    // absent, null or an integer >= -1
  int_if_present,     // absent, null or an integer
  string_if_present,  // absent, null or a string
};

// The members the rules look at; each name has its own first letter.
enum item_member {
  M_ITEM = -1,
  M_NAME,
  M_PATH,
  M_FOLDER,
  M_SIZE,
  M_MTIME_MS,
  M_YEAR,
  M_TITLE,
  M_ID,
  M_LOCATOR,
  M_COUNT
};

struct item_rule {
  item_member member;
  item_test test;
  const char *output_message;       // the list output check's
  const char *conformance_message;  // the conformance check's; NULL: it does not test this
};

namespace item_names {

// The names of the members the rules look at, by item_member.
inline constexpr std::string_view k_member_names[M_COUNT] = {
    "name", "path", "folder", "size", "mtime_ms", "year", "title", "id", "locator"};

// Up to eight bytes as one word: the first and last four (overlapping) for
// four to eight bytes, else byte by byte; the first byte is the least
// significant one on any machine, as in the table below.
inline uint64_t short_word(const char *p, size_t n) {
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    a = __builtin_bswap32(a);
    b = __builtin_bswap32(b);
#endif
    return a | static_cast<uint64_t>(b) << 32;
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

struct member_table {
  unsigned char by_first[256] = {};  // member index + 1, or 0
  uint64_t word[M_COUNT] = {};
};

inline constexpr member_table k_members = [] {
  member_table t;
  for (int i = 0; i < M_COUNT; ++i) {
    std::string_view n = k_member_names[i];
    t.by_first[static_cast<unsigned char>(n[0])] = static_cast<unsigned char>(i + 1);
    uint64_t w = 0;
    if (n.size() >= 4) {
      for (size_t k = 0; k < 4; ++k)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(n[k])) << (8 * k);
      for (size_t k = 0; k < 4; ++k)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(n[n.size() - 4 + k]))
             << (8 * (k + 4));
    } else {
      for (size_t k = 0; k < n.size(); ++k)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(n[k])) << (8 * k);
    }
    t.word[i] = w;
  }
  return t;
}();

}  // namespace item_names

// The member a name stands for, or M_COUNT for a name the rules ignore.
inline size_t item_member_slot(const char *k, size_t len) {
  if (len == 0 || len > 8) return M_COUNT;
  unsigned slot = item_names::k_members.by_first[static_cast<unsigned char>(k[0])];
  if (slot == 0) return M_COUNT;
  --slot;
  if (item_names::k_member_names[slot].size() == len &&
      item_names::short_word(k, len) == item_names::k_members.word[slot])
    return slot;
  return M_COUNT;
}

// The members of one object item the rules look at, handed over one by one
// in the object's order (only the first of each name is kept), for an item
// read without a yyjson document of its own.
class item_member_set {
 public:
  void clear() { std::memset(seen_, 0, sizeof seen_); }
  void take(std::string_view key, const yyjson_val &val) {
    const size_t slot = item_member_slot(key.data(), key.size());
    if (slot == M_COUNT || seen_[slot]) return;
    seen_[slot] = true;
    held_[slot] = val;
  }
  // As a callback of json_items_walk::next_element.
  void operator()(std::string_view key, const yyjson_val &val) { take(key, val); }

 private:
  friend const item_rule *item_broken_rule(const item_member_set &, item_check);
  yyjson_val held_[M_COUNT];
  bool seen_[M_COUNT] = {};
};

// The rule the item breaks first among those the given check tests, or
// NULL. The output check reads a size as a signed 64-bit number (so an
// unsigned one above its range is refused); the conformance check takes any
// integer not below -1.
const item_rule *item_broken_rule(yyjson_val *item, item_check check);

// The same for an object item whose members were taken into a set.
const item_rule *item_broken_rule(const item_member_set &members, item_check check);

// The message of that rule for that check.
constexpr const char *item_rule_message(const item_rule &r, item_check check) {
  return check == item_check::output ? r.output_message : r.conformance_message;
}

}  // namespace kelvor
