/*
 * Compares the library's inventory table with its fixture copy, cell by cell, through lookups and
 * as the JSON dump. SetUp resets the library and reads the fixture, whose first column is the row
 * number; the other nine header cells serve both as field names for the queries and as the
 * expected keys of the dump's objects. Plain queries must leave the last status alone, while the
 * dump sets it. The last test makes allocations fail through a global counter and the allocation
 * hook.
 */
#include <gtest/gtest.h>

#include <string>

#include <yyjson.h>

#include "base/alloc.h"
#include "kelvor.h"
#include "legacy/inventory.h"
#include "legacy/tsv.h"

namespace {

// Allocations left before the library's allocations start failing.
long g_allocs_left = -1;
// A nonzero answer refuses the allocation. With a budget of 2, two calls pass and the counter then
// stays at 0, so later ones are refused too; a negative budget refuses nothing.
int refuse_after_budget() {
  if (g_allocs_left < 0) return 0;
  if (g_allocs_left == 0) return 1;
  --g_allocs_left;
  return 0;
}

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    table = test::read_tsv("inventory.tsv");
    // A failed ASSERT in SetUp skips the test body, so the tests can index 33 rows and 10 header
    // cells without checking again.
    ASSERT_EQ(table.header.size(), 10u);
    ASSERT_EQ(table.rows.size(), 33u);
  }
  void TearDown() override { kelvor_reset(); }
  test::tsv table;
};

TEST_F(Inventory, EveryCellMatchesTheTable) {
  ASSERT_EQ(kelvor_inventory_count(), 33);
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto &row = table.rows[r];
    ASSERT_EQ(row.size(), 10u) << "fixture row " << r;
    // The number in the first column ties fixture order to library index, which the later
    // comparisons by position rely on.
    ASSERT_EQ(row[0], std::to_string(r));
    auto index = static_cast<int32_t>(r);
    for (size_t f = 1; f < table.header.size(); ++f)
      EXPECT_EQ(kelvor_inventory_field(index, table.header[f].c_str()), row[f])
          << "row " << r << " field " << table.header[f];
    // This can hold for all rows only while no runtime type occurs twice, since a lookup gives a
    // single index.
    EXPECT_EQ(kelvor_inventory_find(row[1].c_str()), index);
    EXPECT_EQ(kelvor__inventory_has(row[1].c_str()), 1);
    EXPECT_EQ(kelvor__inventory_runtime_type(index), row[1]);
  }
}

TEST_F(Inventory, LookupIsExactAndBoundsGiveEmptyText) {
  // A change of case or a trailing blank makes a miss, and ONEDRIVEB has a row of its own instead
  // of matching ONEDRIVE as a prefix.
  struct {
    const char *rt;
    int32_t want;
  } finds[] = {{"onedrive", -1}, {"Premiumize", 2},  {"", -1},       {nullptr, -1},
               {"ONEDRIVEB", 7}, {"ALLDEBRID ", -1}, {"WEBDAV", -1}, {"DynamicAccessor", -1}};
  for (auto &c : finds) {
    EXPECT_EQ(kelvor_inventory_find(c.rt), c.want) << (c.rt ? c.rt : "(null)");
    EXPECT_EQ(kelvor__inventory_has(c.rt), c.want >= 0 ? 1 : 0);
  }

  // The row field is text, not a number: one entry may name two rows joined by a plus sign.
  EXPECT_STREQ(kelvor_inventory_field(19, "row"), "45+47");
  EXPECT_STREQ(kelvor_inventory_field(6, "note"), "");
  // Valid indexes run from 0 to 32, so -1 and 33 are the nearest misses. A miss gives the same
  // empty text as an empty cell, such as the note of row 6 above.
  struct {
    int32_t index;
    const char *field;
  } empty[] = {{-1, "status"},        {33, "status"},       {INT32_MIN, "runtime_type"},
               {INT32_MAX, "status"}, {0, nullptr},         {0, ""},
               {0, "RuntimeType"},    {0, "runtime_type "}, {0, "Status"}};
  for (auto &c : empty) {
    const char *v = kelvor_inventory_field(c.index, c.field);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "") << c.index << " " << (c.field ? c.field : "(null)");
  }
  EXPECT_STREQ(kelvor__inventory_runtime_type(-1), "");
  EXPECT_STREQ(kelvor__inventory_runtime_type(33), "");
}

TEST_F(Inventory, QueriesLeaveTheStatusAlone) {
  // The failed registration leaves a known error behind, so a query that set or cleared the status
  // would show.
  ASSERT_EQ(kelvor_register(nullptr), KELVOR_E_CONFIG);
  kelvor_inventory_count();
  kelvor_inventory_find("JELLYFIN");
  kelvor_inventory_field(0, "status");
  EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: NULL handler");
}

TEST_F(Inventory, DumpFirstObjectAndShape) {
  // Starting from an error shows that a successful dump clears both the code and the message.
  ASSERT_EQ(kelvor_register(nullptr), KELVOR_E_CONFIG);
  ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
  EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
  EXPECT_STREQ(kelvor_last_error(), "");

  std::string dump(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
  // The text runs on into the opening brace of the second object, so it also pins the order of the
  // keys and the separator between objects.
  const std::string first =
      "[{\"runtime_type\":\"ALLDEBRID\",\"status\":\"ported\",\"repo\":\"brennal-tundralux-"
      "alldebrid-client\",\"row\":\"50\",\"legacy_class\":\"ALLDEBRIDRuntimeConfigHandler\","
      "\"legacy_caps\":\"LSD\",\"ios\":true,\"uwp\":true,\"note\":\"debrid; boundary "
      "zadebrid_handler == kelvor_handler shape\"},{";
  EXPECT_EQ(dump.substr(0, first.size()), first);
  EXPECT_NE(dump.find("\"row\":\"45+47\""), std::string::npos);
  EXPECT_NE(dump.find("\"row\":\"\""), std::string::npos);

  // No blank (or other whitespace) outside string values.
  bool in_str = false;
  for (size_t i = 0; i < dump.size(); ++i) {
    char c = dump[i];
    if (in_str) {
      // Skips the escaped character, so the quote in \" does not end the string and blanks after
      // it still count as inside.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_str = false;
    } else if (c == '"') {
      in_str = true;
    } else {
      EXPECT_TRUE(c != ' ' && c != '\n' && c != '\t' && c != '\r') << "at " << i;
    }
  }

  yyjson_doc *doc = yyjson_read(dump.data(), dump.size(), 0);
  ASSERT_NE(doc, nullptr);
  yyjson_val *root = yyjson_doc_get_root(doc);
  ASSERT_TRUE(yyjson_is_arr(root));
  ASSERT_EQ(yyjson_arr_size(root), 33u);
  size_t r, rmax;
  yyjson_val *obj;
  yyjson_arr_foreach(root, r, rmax, obj) {
    ASSERT_TRUE(yyjson_is_obj(obj));
    ASSERT_EQ(yyjson_obj_size(obj), 9u);
    size_t f, fmax;
    yyjson_val *key, *val;
    yyjson_obj_foreach(obj, f, fmax, key, val) {
      // The dump leaves out the row number, so key f of an object belongs to column f + 1: key 0
      // is column 1, runtime_type.
      const std::string &name = table.header[f + 1];
      const std::string &cell = table.rows[r][f + 1];
      EXPECT_EQ(yyjson_get_str(key), name) << "row " << r;
      // The two platform flags are 1 or 0 in the fixture but booleans in the dump; the other seven
      // fields stay strings, even when they hold digits.
      if (name == "ios" || name == "uwp") {
        ASSERT_TRUE(yyjson_is_bool(val)) << "row " << r << " " << name;
        EXPECT_EQ(yyjson_get_bool(val), cell == "1") << "row " << r << " " << name;
      } else {
        ASSERT_TRUE(yyjson_is_str(val)) << "row " << r << " " << name;
        EXPECT_EQ(yyjson_get_str(val), cell) << "row " << r << " " << name;
      }
    }
  }
  // Fixed expectations that do not come from the fixture. Row 4 differs between the platforms, so
  // swapped flags would be caught.
  yyjson_val *r3 = yyjson_arr_get(root, 3), *r4 = yyjson_arr_get(root, 4);
  EXPECT_TRUE(yyjson_is_false(yyjson_obj_get(r3, "ios")));
  EXPECT_TRUE(yyjson_is_false(yyjson_obj_get(r3, "uwp")));
  EXPECT_TRUE(yyjson_is_true(yyjson_obj_get(r4, "ios")));
  EXPECT_TRUE(yyjson_is_false(yyjson_obj_get(r4, "uwp")));
  yyjson_doc_free(doc);
}

TEST_F(Inventory, DumpOpensNoFrame) {
  // The earlier result is retired, not freed: its pointer stays readable.
  ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
  const char *first = kelvor_result();
  // The text is copied before the second dump, since comparing the old pointer with itself later
  // would prove nothing.
  std::string copy(first);
  ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
  EXPECT_NE(kelvor_result(), first);
  EXPECT_EQ(std::string(first), copy);
  EXPECT_EQ(std::string(kelvor_result()), copy);
}

TEST_F(Inventory, DumpOutOfMemoryKeepsTheResult) {
  ASSERT_EQ(kelvor_inventory_json(), KELVOR_OK);
  const char *before = kelvor_result();
  int32_t before_len = kelvor_result_len();
  // Walk the failure through every allocation the dump makes: the builder's
  // growth and the copy into the result buffer.
  for (long n = 0;; ++n) {
    // Round n lets n allocations pass and refuses the next: n = 0 fails the first, n = 1 the
    // second, until the dump needs no more than n.
    g_allocs_left = n;
    kelvor__set_alloc_hook(&refuse_after_budget);
    int32_t rc = kelvor_inventory_json();
    kelvor__set_alloc_hook(nullptr);
    if (rc == KELVOR_OK) {
      // Success at n = 0 would mean the hook saw no allocation, and the rounds had tested nothing.
      ASSERT_GT(n, 0);
      break;
    }
    EXPECT_EQ(rc, KELVOR_E_CONFIG);
    EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
    EXPECT_STREQ(kelvor_last_error(), "out of memory");
    // The pointer itself must be unchanged, not just the text: a failed dump leaves the earlier
    // result in place.
    EXPECT_EQ(kelvor_result(), before) << n;
    EXPECT_EQ(kelvor_result_len(), before_len);
    // Ends the test if the dump keeps failing however large the budget grows.
    ASSERT_LT(n, 100);
  }
}

}  // namespace
