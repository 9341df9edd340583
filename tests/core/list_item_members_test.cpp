// Which members of a list item the checks see: exactly the names of the
// table, the first occurrence of each, and the checks in the table's order
// whatever order the members come in.
#include <gtest/gtest.h>

#include <string>

#include "kelvor.h"
#include "scripted_handler.h"

namespace {

using test::answer;
using test::g_scripts;

class ListItemMembers : public test::one_record_test {
 protected:
  ListItemMembers() : one_record_test(KELVOR_CAP_LIST) {}
  // The error text of a list whose one item is `item`, or "" when it passed.
  std::string check(const std::string &item) {
    g_scripts[0].body = answer("[" + item + "]");
    int32_t rc = kelvor_list("{\"RuntimeType\":\"T\"}", "");
    return rc == KELVOR_OK ? std::string() : std::string(kelvor_last_error());
  }
};

TEST_F(ListItemMembers, FirstOccurrenceDecides) {
  EXPECT_EQ(check(R"({"name":"a","path":"","size":-1,"size":"x"})"), "");
  EXPECT_EQ(check(R"({"size":"x","name":"a","path":"","size":-1})"),
            "T.list: item 0: item size is not an integer >= -1");
  EXPECT_EQ(check(R"({"name":"","name":"a","path":""})"), "T.list: item 0: item has no name");
  EXPECT_EQ(check(R"({"name":"a","path":1,"path":""})"), "T.list: item 0: item has no path");
  EXPECT_EQ(check(R"({"name":"a","path":"","id":null,"id":3,"title":"t","title":4})"), "");
}

TEST_F(ListItemMembers, ChecksRunInTableOrderWhateverTheMemberOrder) {
  EXPECT_EQ(check(R"({"locator":1,"id":2,"title":3,"year":"y","mtime_ms":1.5,"size":-2,)"
                  R"("folder":0,"path":"","name":"a"})"),
            "T.list: item 0: item folder is not a bool");
  EXPECT_EQ(
      check(R"({"locator":1,"id":2,"title":3,"year":"y","mtime_ms":1.5,"path":"","name":"a"})"),
      "T.list: item 0: item mtime_ms is not an integer");
  EXPECT_EQ(check(R"({"locator":1,"id":2,"title":3,"path":"","name":"a"})"),
            "T.list: item 0: item title is not a string");
  EXPECT_EQ(check(R"({"locator":1,"id":2,"path":"","name":"a"})"),
            "T.list: item 0: item id is not a string");
  EXPECT_EQ(check(R"({"path":"","locator":1,"name":"a"})"),
            "T.list: item 0: item locator is not a string");
}

TEST_F(ListItemMembers, OnlyTheExactNamesCount) {
  // Near misses in case, length or a byte are other members, passed on as
  // they are.
  for (const char *near : {"Name", "names", "nam", "n\\u0000me", "nome", "mame"})
    EXPECT_EQ(check(std::string("{\"") + near + R"(":"a","path":""})"),
              "T.list: item 0: item has no name")
        << near;
  EXPECT_EQ(check(R"({"name":"a","pathx":"","Path":""})"), "T.list: item 0: item has no path");
  EXPECT_EQ(check(R"({"name":"a","path":"","sizes":"x","Size":"x","yearly":"x","ids":1,)"
                  R"("locators":2,"folders":3,"mtime_ms_":4,"titles":5,"":6})"),
            "");
  ASSERT_EQ(check(R"({"name":"a","path":"","Size":"x"})"), "");
  EXPECT_EQ(std::string(kelvor_result(), kelvor_result_len()),
            R"([{"name":"a","path":"","Size":"x"}])");
}

}  // namespace
