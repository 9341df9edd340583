#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/guid.h"
#include "kelvor.h"

namespace {

TEST(Guid, SeededSequence) {
  kelvor_set_id_seed(0);
  char a[37], b[37];
  kelvor::new_guid(a);
  kelvor::new_guid(b);
  EXPECT_STREQ(a, "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
  EXPECT_STREQ(b, "4f450980-185d-4406-ac81-4c72a8b88bf8");
  kelvor_set_id_seed(0);  // the same seed repeats the sequence
  kelvor::new_guid(a);
  EXPECT_STREQ(a, "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
  kelvor_reset();
}

TEST(Guid, RandomIdentifiersHaveTheVersion4Layout) {
  kelvor_reset();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    char g[37];
    kelvor::new_guid(g);
    ASSERT_EQ(std::strlen(g), 36u);
    for (int p : {8, 13, 18, 23}) EXPECT_EQ(g[p], '-');
    EXPECT_EQ(g[14], '4');
    EXPECT_NE(std::strchr("89ab", g[19]), nullptr);
    for (int p = 0; p < 36; ++p) {
      if (p != 8 && p != 13 && p != 18 && p != 23) {
        EXPECT_NE(std::strchr("0123456789abcdef", g[p]), nullptr);
      }
    }
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
