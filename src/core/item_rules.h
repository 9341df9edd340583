// The rules a list item is held to, in the order they are tested: one table
// read by the list output check and by the conformance runner's items
// check. Each rule carries the message of each check that tests it; the
// conformance check tests only the first six, with its own wording.
#pragma once

#include <string_view>

#include <yyjson.h>

namespace kelvor {

// The checks that consult the table.
enum class item_check { output, conformance };

// What a rule asks of its member's value (the first member of that name).
enum class item_test {
  object,            // the item itself is an object
  non_empty_string,  // present, a string of at least one byte
  no_slash,          // (a string already) without '/'
  utf8,              // (a string already) well-formed UTF-8
  string,            // present, a string (may be empty)
  bool_if_present,   // absent, true or false
  size_if_present,   // absent, null or an integer >= -1
  int_if_present,    // absent, null or an integer
  string_if_present, // absent, null or a string
};

// The members the rules look at; each name has its own first letter.
enum item_member { M_ITEM = -1, M_NAME, M_PATH, M_FOLDER, M_SIZE, M_MTIME_MS, M_YEAR, M_TITLE, M_ID, M_LOCATOR, M_COUNT };

struct item_rule {
  item_member member;
  item_test test;
  const char *output_message;       // the list output check's
  const char *conformance_message;  // the conformance check's; NULL: it does not test this
};

// The members of one object item the rules look at, handed over one by one
// in the object's order (only the first of each name is kept), for an item
// read without a yyjson document of its own.
class item_member_set {
 public:
  void clear();
  void take(std::string_view key, const yyjson_val &val);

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
