/*
 * Checks the mirror handlers of the two platforms: which classes are registered, in what order,
 * with which capabilities and functions, and the exact bytes they write. Expected values come from
 * mirror.tsv, whose 29 rows are the iOS order; UWP uses the 25 rows picked by k_uwp_order. Most
 * tests go through the registry after a reset, while the last ones call the functions in k_mf
 * directly, with a chosen capacity, to test the buffer limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/operations.h"
#include "core/registry.h"
#include "kelvor.h"
#include "legacy/inventory.h"
#include "legacy/mirror.h"
#include "legacy/tsv.h"

namespace {

// Maps a UWP registry position to its row in the table. Rows 6, 7, 11 and 13 are left out, so from
// there on the two differ: position 6 holds row 8, and position 24 holds row 28.
const std::vector<int> k_uwp_order = {0,  1,  2,  3,  4,  5,  8,  9,  10, 12, 14, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

class Mirror : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    table = test::read_tsv("mirror.tsv");
    // The tests index rows 0 to 28 directly, so a fixture of another length stops them here.
    ASSERT_EQ(table.rows.size(), 29u);
  }
  void TearDown() override { kelvor_reset(); }

  // Columns: #, class, runtime_type, letters, validate, caps.
  const std::string &cls(int row) const { return table.rows[row][1]; }
  const std::string &rt(int row) const { return table.rows[row][2]; }
  // The cell is read as hexadecimal, with or without a 0x prefix, so "10" means 16. A cell that
  // does not start with a number makes stoul throw.
  int32_t caps(int row) const {
    return static_cast<int32_t>(std::stoul(table.rows[row][5], nullptr, 16));
  }

  // Registry contents must be these rows, in this order, with their bits.
  void expect_registry(const std::vector<int> &rows) const {
    // The count comes first so that the loop stays within the registry. A failed ASSERT leaves
    // just this helper; the calling test goes on.
    ASSERT_EQ(kelvor_count(), static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      auto idx = static_cast<int32_t>(i);
      EXPECT_EQ(kelvor_runtime_type(idx), rt(rows[i])) << "position " << i;
      EXPECT_EQ(kelvor_caps(idx), caps(rows[i])) << "position " << i;
    }
  }

  test::tsv table;
};

std::vector<int> all_rows() {
  std::vector<int> v;
  for (int i = 0; i < 29; ++i) v.push_back(i);
  return v;
}

TEST_F(Mirror, RegistersEveryIosClassInRowOrder) {
  ASSERT_EQ(kelvor_legacy_mirror_register(0), 29);
  EXPECT_EQ(kelvor_last_code(), KELVOR_OK);
  expect_registry(all_rows());
  // Literal values, independent of the fixture: 0x03 is list and stream_url together, 0x04 is
  // download alone.
  EXPECT_EQ(kelvor_caps(kelvor_find("ONEDRIVE")), 0x03);
  EXPECT_EQ(kelvor_caps(kelvor_find("EXTDOC")), 0x04);
  for (int32_t i = 0; i < 29; ++i) EXPECT_EQ(kelvor_legacy_mirror_class(0, i), cls(i));
}

TEST_F(Mirror, RegistersTheUwpSubsetInItsOrder) {
  ASSERT_EQ(kelvor_legacy_mirror_register(1), 25);
  expect_registry(k_uwp_order);
  // Four types for the four rows that UWP leaves out, 29 - 25.
  for (const char *absent : {"JELLYFIN", "EMBY", "EXTDOC", "MEDIASERVERSETTINGS"})
    EXPECT_EQ(kelvor_find(absent), -1) << absent;
  for (size_t i = 0; i < k_uwp_order.size(); ++i)
    EXPECT_EQ(kelvor_legacy_mirror_class(1, static_cast<int32_t>(i)), cls(k_uwp_order[i]));
  // The index counts within the platform's own list: 6 means row 8 here, not row 6.
  EXPECT_STREQ(kelvor_legacy_mirror_class(1, 6), "FTPRuntimeConfigHandler");
}

TEST_F(Mirror, RecordsCarryExactlyTheFunctionsOfTheirBits) {
  ASSERT_EQ(kelvor_legacy_mirror_register(0), 29);
  for (int32_t i = 0; i < 29; ++i) {
    const kelvor_handler *h = kelvor__registry_at(i);
    EXPECT_EQ(h->runtime_type, std::string(rt(i)));
    // Equality of the two conditions checks both directions: a bit without its function fails, and
    // so does a function without its bit.
    EXPECT_EQ(h->validate != nullptr, (h->caps & KELVOR_CAP_VALIDATE) != 0) << i;
    EXPECT_EQ(h->list != nullptr, (h->caps & KELVOR_CAP_LIST) != 0) << i;
    EXPECT_EQ(h->stream_url != nullptr, (h->caps & KELVOR_CAP_STREAM_URL) != 0) << i;
    EXPECT_EQ(h->download != nullptr, (h->caps & KELVOR_CAP_DOWNLOAD) != 0) << i;
  }
}

TEST_F(Mirror, EveryRowAndKindHasItsOwnEntryPoint) {
  std::set<const void *> seen;
  // These records hold all four functions for each row, whatever its capabilities, unlike the
  // registered ones. The casts give the four function types one common type for the set.
  for (const auto &f : kelvor::k_mf) {
    seen.insert(reinterpret_cast<const void *>(f.validate));
    seen.insert(reinterpret_cast<const void *>(f.list));
    seen.insert(reinterpret_cast<const void *>(f.stream_url));
    seen.insert(reinterpret_cast<const void *>(f.download));
  }
  // 29 rows times 4 functions. A function shared by two entries would make the set smaller.
  EXPECT_EQ(seen.size(), 116u);
  EXPECT_EQ(seen.count(nullptr), 0u);
}

TEST_F(Mirror, MirrorsAgreeWithTheInventory) {
  // Every mirrored class is registered on iOS, and on UWP exactly when the
  // UWP order holds its row.
  std::set<int> uwp(k_uwp_order.begin(), k_uwp_order.end());
  for (int i = 0; i < 29; ++i) {
    int32_t inv = kelvor_inventory_find(rt(i).c_str());
    ASSERT_GE(inv, 0) << rt(i);
    // A legacy_class cell may join several names with plus signs. Adding one at both ends makes
    // the search match whole names: "AB+CD" becomes "+AB+CD+", which contains "+CD+" but not
    // "+C+".
    std::string classes = std::string("+") + kelvor_inventory_field(inv, "legacy_class") + "+";
    EXPECT_NE(classes.find("+" + cls(i) + "+"), std::string::npos) << cls(i);
    EXPECT_STREQ(kelvor_inventory_field(inv, "ios"), "1") << rt(i);
    EXPECT_STREQ(kelvor_inventory_field(inv, "uwp"), uwp.count(i) ? "1" : "0") << rt(i);
  }
}

TEST_F(Mirror, SecondRegistrationFailsAtItsFirstRow) {
  // Tries all four pairs of platforms. Both lists begin with row 0, so the error names ALLDEBRID
  // whichever is registered second, even when the platforms differ.
  for (int32_t first : {0, 1}) {
    for (int32_t second : {0, 1}) {
      kelvor_reset();
      int32_t n = kelvor_legacy_mirror_register(first);
      ASSERT_GT(n, 0);
      EXPECT_EQ(kelvor_legacy_mirror_register(second), KELVOR_E_CONFIG);
      EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
      EXPECT_STREQ(kelvor_last_error(), "register: ALLDEBRID: this handler is already registered");
      // The failed call must leave the first set as it was, with nothing added or removed.
      expect_registry(first == 0 ? all_rows() : k_uwp_order);
    }
  }
  // After a reset the mirrors register again.
  kelvor_reset();
  EXPECT_EQ(kelvor_legacy_mirror_register(1), 25);
}

TEST_F(Mirror, FullRegistryStopsTheLoop) {
  // The 40 records have equal contents and still all register, so a handler does not count as
  // already registered for its contents alone.
  std::vector<kelvor_handler> own(
      40, kelvor_handler{"HOST", KELVOR_CAP_RESERVED_08, nullptr, nullptr, nullptr, nullptr});
  for (auto &h : own) ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
  EXPECT_EQ(kelvor_legacy_mirror_register(0), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: registry full (64)");
  ASSERT_EQ(kelvor_count(), 64);
  // 64 - 40 leaves room for 24 mirrors. Rows 0 to 23 go in, the next is refused, and those already
  // added stay: a failed registration is not rolled back.
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(kelvor_runtime_type(40 + i), rt(i));
}

TEST_F(Mirror, BadPlatformsAndIndexes) {
  for (int32_t platform : {2, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(kelvor_legacy_mirror_register(platform), KELVOR_E_CONFIG);
    EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
    EXPECT_STREQ(kelvor_last_error(), "mirror: platform must be 0 (iOS) or 1 (UWP)");
    // The platform is rejected before anything is registered.
    EXPECT_EQ(kelvor_count(), 0);
  }
  // 29 and 25 are one past the end of their lists, so index 25 is valid for iOS but not for UWP.
  struct {
    int32_t platform, index;
  } empty[] = {{0, 29}, {2, 0}, {1, 25}, {0, -1}, {1, -1}, {-1, 0}, {0, INT32_MIN}, {1, INT32_MAX}};
  for (auto &c : empty) {
    const char *v = kelvor_legacy_mirror_class(c.platform, c.index);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "") << c.platform << "/" << c.index;
  }
  EXPECT_STREQ(kelvor_legacy_mirror_class(0, 28), "WebDAVRuntimeConfigHandler");
  EXPECT_STREQ(kelvor_legacy_mirror_class(1, 24), "WebDAVRuntimeConfigHandler");
}

// Calls one operation (an op number) into a buffer pre-filled with 'x';
// returns the code and leaves the buffer in out.
int32_t call(const kelvor_handler &f, int op, int32_t cap, std::string &out) {
  // One argument per operation number: 0 validate, which takes none, 1 list with an empty path, 2
  // stream_url and 3 download with an entry.
  static constexpr const char *k_args[kelvor::k_op_count] = {nullptr, "", "{\"id\":1}",
                                                             "{\"id\":1}"};
  // 200 bytes exceed the longest answer, 156 and its terminator. The string keeps that length
  // whatever is written into it, so stray bytes behind an answer can be found. A caller's cap must
  // not exceed 200.
  out.assign(200, 'x');
  return kelvor::call_function(&f, op, kelvor__null_io(), "{}", k_args[op], out.data(), cap);
}

TEST_F(Mirror, AnswersFitTheirSmallestCapacity) {
  EXPECT_EQ(std::string(kelvor_legacy_mirror_class(0, 0)), "ALLDEBRIDRuntimeConfigHandler");
  size_t longest = 0;
  for (int row = 0; row < 29; ++row) {
    const std::string &c = cls(row);
    // Indexed by operation number, in the same order as k_args.
    const std::string want[4] = {
        "{}",
        "[{\"name\":\"" + c + "\",\"path\":\"/" + c + "\",\"folder\":true}]",
        "{\"url\":\"mirror://" + c + "\"}",
        "{\"InstantURL\":\"mirror://" + c + "\",\"InstantName\":\"" + c +
            "\",\"InstantSize\":0,\"Payload\":null}",
    };
    for (int kind = 0; kind < 4; ++kind) {
      auto len = static_cast<int32_t>(want[kind].size());
      longest = std::max(longest, want[kind].size());
      std::string out;
      // The capacity includes the terminating zero, so one equal to the text's length is still too
      // small.
      for (int32_t cap : {len, 0, -1}) {
        EXPECT_EQ(call(kelvor::k_mf[row], kind, cap, out), KELVOR_E_BUFFER) << row << "/" << kind;
        // A refused call must not write at all, not even the part that would fit.
        EXPECT_EQ(out, std::string(200, 'x')) << "written with cap " << cap;
      }
      ASSERT_EQ(call(kelvor::k_mf[row], kind, len + 1, out), KELVOR_OK) << row << "/" << kind;
      // Compares the terminator too, then checks that the bytes after it still hold the fill.
      EXPECT_EQ(out.substr(0, want[kind].size() + 1), want[kind] + '\0');
      EXPECT_EQ(out.substr(want[kind].size() + 1), std::string(200 - want[kind].size() - 1, 'x'));
    }
  }
  // The longest is a download answer: 74 fixed characters plus the class name twice, here 41 long,
  // so 74 + 82 = 156. A capacity of 157 therefore holds any mirror answer.
  EXPECT_EQ(longest, 156u);
}

TEST_F(Mirror, ExactAnswersOfRowZero) {
  std::string out;
  const kelvor_handler &f = kelvor::k_mf[0];
  // The two characters of {} need a third byte for the terminator, so 2 fails and 3 works.
  EXPECT_EQ(call(f, 0, 2, out), KELVOR_E_BUFFER);
  ASSERT_EQ(call(f, 0, 3, out), KELVOR_OK);
  EXPECT_STREQ(out.c_str(), "{}");
  const char *list =
      "[{\"name\":\"ALLDEBRIDRuntimeConfigHandler\",\"path\":\"/ALLDEBRIDRuntimeConfigHandler\","
      "\"folder\":true}]";
  // 38 fixed characters plus the 29-character class name twice make 96, so 97 is the smallest
  // capacity that works.
  ASSERT_EQ(std::strlen(list), 96u);
  EXPECT_EQ(call(f, 1, 96, out), KELVOR_E_BUFFER);
  EXPECT_EQ(out, std::string(200, 'x'));
  ASSERT_EQ(call(f, 1, 97, out), KELVOR_OK);
  EXPECT_STREQ(out.c_str(), list);
  // The text has 48 characters, so 64 is ample; the exact limit is tested for all rows above.
  ASSERT_EQ(call(f, 2, 64, out), KELVOR_OK);
  EXPECT_STREQ(out.c_str(), "{\"url\":\"mirror://ALLDEBRIDRuntimeConfigHandler\"}");
  ASSERT_EQ(call(f, 3, 200, out), KELVOR_OK);
  EXPECT_STREQ(out.c_str(),
               "{\"InstantURL\":\"mirror://ALLDEBRIDRuntimeConfigHandler\",\"InstantName\":"
               "\"ALLDEBRIDRuntimeConfigHandler\",\"InstantSize\":0,\"Payload\":null}");
}

}  // namespace
