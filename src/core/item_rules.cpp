// The table of list item rules and the one pass that finds the members it
// looks at.
#include "core/item_rules.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace kelvor {
namespace {

// The first occurrence of each member, in one pass over the item (nullptr
// where a name does not occur), instead of one search per name.
struct item_members {
  yyjson_val *v[M_COUNT] = {};
};

item_members members_of(yyjson_val *item) {
  item_members m;
  size_t i, max;
  yyjson_val *key, *val;
  yyjson_obj_foreach(item, i, max, key, val) {
    const size_t slot = item_member_slot(yyjson_get_str(key), yyjson_get_len(key));
    if (slot != M_COUNT && m.v[slot] == nullptr) m.v[slot] = val;
  }
  return m;
}

constexpr item_rule k_item_rules[] = {
    {M_ITEM, item_test::object, "item is not an object", "item is not an object"},
    {M_NAME, item_test::non_empty_string, "item has no name", "item without name"},
    {M_NAME, item_test::no_slash, "item name contains '/'", "item name contains '/'"},
    // Cannot fire on a parsed output: yyjson refuses text that is not UTF-8
    // before any rule reads it (no reader passes
    // YYJSON_READ_ALLOW_INVALID_UNICODE). Kept so the table states every
    // rule an item obeys, in its place.
    {M_NAME, item_test::utf8, "item name is not UTF-8", nullptr},
    {M_PATH, item_test::string, "item has no path", "item without path"},
    {M_FOLDER, item_test::bool_if_present, "item folder is not a bool", "folder is not a bool"},
    {M_SIZE, item_test::size_if_present, "item size is not an integer >= -1",
     "size is not an integer >= -1"},
    {M_MTIME_MS, item_test::int_if_present, "item mtime_ms is not an integer", nullptr},
    {M_YEAR, item_test::int_if_present, "item year is not an integer", nullptr},
    {M_TITLE, item_test::string_if_present, "item title is not a string", nullptr},
    {M_ID, item_test::string_if_present, "item id is not a string", nullptr},
    {M_LOCATOR, item_test::string_if_present, "item locator is not a string", nullptr},
};

static_assert(k_item_rules[0].test == item_test::object && k_item_rules[0].member == M_ITEM,
              "the object test comes first and looks at no member");

bool absent_or_null(yyjson_val *v) { return v == nullptr || yyjson_is_null(v); }

// One rule's test, chosen at compile time.
template <item_test T, item_check C>
bool passes(yyjson_val *v) {
  if constexpr (T == item_test::object) {
    return true;  // tested before the members are found
  } else if constexpr (T == item_test::non_empty_string) {
    return yyjson_is_str(v) && yyjson_get_len(v) > 0;
  } else if constexpr (T == item_test::no_slash) {
    return std::memchr(yyjson_get_str(v), '/', yyjson_get_len(v)) == nullptr;
  } else if constexpr (T == item_test::utf8) {
    return kelvor__utf8_valid(yyjson_get_str(v), yyjson_get_len(v)) != 0;
  } else if constexpr (T == item_test::string) {
    return yyjson_is_str(v);
  } else if constexpr (T == item_test::bool_if_present) {
    return v == nullptr || yyjson_is_bool(v);
  } else if constexpr (T == item_test::size_if_present) {
    if (absent_or_null(v)) return true;
    if (C == item_check::conformance && yyjson_is_uint(v)) return true;
    return yyjson_is_int(v) && yyjson_get_sint(v) >= -1;
  } else if constexpr (T == item_test::int_if_present) {
    return absent_or_null(v) || yyjson_is_int(v);
  } else {
    static_assert(T == item_test::string_if_present);
    return absent_or_null(v) || yyjson_is_str(v);
  }
}

// The rules after the first (the object test) in the table's order, each
// test inlined; the fold stops at the first rule broken. Rules the check
// does not test fall away at compile time.
template <item_check C, size_t... I>
const item_rule *first_broken(const item_members &m, std::index_sequence<I...>) {
  const item_rule *broken = nullptr;
  (void)((item_rule_message(k_item_rules[I + 1], C) == nullptr ||
          passes<k_item_rules[I + 1].test, C>(m.v[k_item_rules[I + 1].member]) ||
          (broken = &k_item_rules[I + 1], false)) &&
         ...);
  return broken;
}

template <item_check C>
const item_rule *broken_members(const item_members &m) {
  constexpr size_t n = sizeof k_item_rules / sizeof k_item_rules[0];
  return first_broken<C>(m, std::make_index_sequence<n - 1>{});
}

template <item_check C>
const item_rule *broken_rule(yyjson_val *item) {
  if (!yyjson_is_obj(item)) return &k_item_rules[0];
  return broken_members<C>(members_of(item));
}

}  // namespace

const item_rule *item_broken_rule(yyjson_val *item, item_check check) {
  return check == item_check::output ? broken_rule<item_check::output>(item)
                                     : broken_rule<item_check::conformance>(item);
}

const item_rule *item_broken_rule(const item_member_set &members, item_check check) {
  item_members m;
  for (size_t i = 0; i < M_COUNT; ++i)
    m.v[i] = members.seen_[i] ? const_cast<yyjson_val *>(&members.held_[i]) : nullptr;
  return check == item_check::output ? broken_members<item_check::output>(m)
                                     : broken_members<item_check::conformance>(m);
}

}  // namespace kelvor
