// The one table of list item rules, read by both checks: each refusal in the
// wording of the check that asked, the conformance check testing only its
// own rules, and a size above the signed range refused only by the output
// check, which reads sizes as signed numbers.
#include <gtest/gtest.h>

#include <string>

#include "core/item_rules.h"

namespace {

using kelvor::item_check;

std::string broken(const std::string &item, item_check check) {
  yyjson_doc *doc = yyjson_read(item.data(), item.size(), YYJSON_READ_NOFLAG);
  EXPECT_NE(doc, nullptr) << item;
  const kelvor::item_rule *r = kelvor::item_broken_rule(yyjson_doc_get_root(doc), check);
  std::string msg = r != nullptr ? kelvor::item_rule_message(*r, check) : "";
  yyjson_doc_free(doc);
  return msg;
}

TEST(ItemRules, EachCheckInItsOwnWords) {
  struct {
    std::string item, output, conformance;
  } cases[] = {
      {"1", "item is not an object", "item is not an object"},
      {"{\"path\":\"\"}", "item has no name", "item without name"},
      {"{\"name\":\"\",\"path\":\"\"}", "item has no name", "item without name"},
      {"{\"name\":\"a/b\",\"path\":\"\"}", "item name contains '/'", "item name contains '/'"},
      {"{\"name\":\"caf\\u00e9\",\"path\":\"\"}", "", ""},
      {"{\"name\":\"a\"}", "item has no path", "item without path"},
      {"{\"name\":\"a\",\"path\":\"\",\"folder\":null}", "item folder is not a bool",
       "folder is not a bool"},
      {"{\"name\":\"a\",\"path\":\"\",\"size\":-2}", "item size is not an integer >= -1",
       "size is not an integer >= -1"},
      {"{\"name\":\"a\",\"path\":\"\",\"size\":1.0}", "item size is not an integer >= -1",
       "size is not an integer >= -1"},
      {"{\"name\":\"a\",\"path\":\"\",\"size\":9223372036854775808}",
       "item size is not an integer >= -1", ""},
      {"{\"name\":\"a\",\"path\":\"\",\"size\":null,\"mtime_ms\":1.5}",
       "item mtime_ms is not an integer", ""},
      {"{\"name\":\"a\",\"path\":\"\",\"year\":\"1999\"}", "item year is not an integer", ""},
      {"{\"name\":\"a\",\"path\":\"\",\"title\":false}", "item title is not a string", ""},
      {"{\"name\":\"a\",\"path\":\"\",\"id\":1}", "item id is not a string", ""},
      {"{\"name\":\"a\",\"path\":\"\",\"locator\":{}}", "item locator is not a string", ""},
      // The table's order, not the members' order, decides.
      {"{\"locator\":1,\"folder\":1,\"name\":\"a\",\"path\":\"\"}", "item folder is not a bool",
       "folder is not a bool"},
      {"{\"name\":\"a\",\"path\":\"\",\"folder\":true,\"size\":-1,\"mtime_ms\":null,\"year\":2001,"
       "\"title\":null,\"id\":\"i\",\"locator\":\"l\",\"extra\":[]}",
       "", ""},
  };
  for (auto &c : cases) {
    EXPECT_EQ(broken(c.item, item_check::output), c.output) << c.item;
    EXPECT_EQ(broken(c.item, item_check::conformance), c.conformance) << c.item;
  }
}

}  // namespace
