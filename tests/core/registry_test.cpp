#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor.h"

namespace {

// These stubs only have to be non-null: the tests here register records but run no operation.
int32_t v(const kelvor_io *, const char *, char *, int32_t) { return KELVOR_OK; }
int32_t o(const kelvor_io *, const char *, const char *, char *, int32_t) { return KELVOR_OK; }

// All four functions are set, so only the name and the capability bits can cause a refusal.
kelvor_handler rec(const char *rt, uint32_t caps = KELVOR_CAP_VALIDATE) {
  return kelvor_handler{rt, caps, v, o, o, o};
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { kelvor_reset(); }
  void TearDown() override { kelvor_reset(); }
};

constexpr const char *k_bad_type = "register: runtime_type must be 1-64 printable non-space bytes";

TEST_F(Registry, RuntimeTypeRules) {
  std::string len64(64, 'A'), len65(65, 'A');
  struct {
    const char *rt;
    bool ok;
  } cases[] = {
      {len64.c_str(), true}, {"Caf\xc3\xa9", true}, {len65.c_str(), false}, {"", false},
      {"A B", false},        {"A\tB", false},       {"A\"B", false},        {"A\\B", false},
      {"A\x7f", false},      {"A\xc3", false},      {nullptr, false},       {"\xed\xa0\x80", false},
  };
  std::vector<kelvor_handler> recs;
  for (auto &c : cases) recs.push_back(rec(c.rt));
  for (size_t i = 0; i < recs.size(); ++i) {
    int32_t rc = kelvor_register(&recs[i]);
    if (cases[i].ok) {
      EXPECT_EQ(rc, KELVOR_OK) << i;
      EXPECT_STREQ(kelvor_last_error(), "");
    } else {
      EXPECT_EQ(rc, KELVOR_E_CONFIG) << i;
      EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
      EXPECT_STREQ(kelvor_last_error(), k_bad_type) << i;
    }
  }
  EXPECT_EQ(kelvor_count(), 2);
}

TEST_F(Registry, NullRecord) {
  EXPECT_EQ(kelvor_register(nullptr), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: NULL handler");
}

TEST_F(Registry, CapabilityChecks) {
  // The message names just the unknown bits: 0x41 is reported as 0x40 because 0x01 is known, while
  // all three bits of 0x1C0 are unknown.
  kelvor_handler c40 = rec("X", 0x40), c41 = rec("X", 0x41), c1c0 = rec("X", 0x1C0);
  EXPECT_EQ(kelvor_register(&c40), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: X: unknown capability bits 0x40");
  kelvor_register(&c41);
  EXPECT_STREQ(kelvor_last_error(), "register: X: unknown capability bits 0x40");
  kelvor_register(&c1c0);
  EXPECT_STREQ(kelvor_last_error(), "register: X: unknown capability bits 0x1c0");

  // The bits 0x10 and 0x08 are accepted with no function set at all.
  kelvor_handler reserved{"R", 0x18, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(kelvor_register(&reserved), KELVOR_OK);
  EXPECT_EQ(kelvor_caps(0), 0x18);

  // 0x21 is 0x20 plus 0x01; the first bit has its function v, the second has none, and one gap is
  // enough for a refusal. The refused records take no slot, so the count stays at 1.
  kelvor_handler missing_list{"M", 0x21, v, nullptr, nullptr, nullptr};
  EXPECT_EQ(kelvor_register(&missing_list), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: M: a declared capability has no function");
  kelvor_handler missing_validate{"M", 0x20, nullptr, o, o, o};
  EXPECT_EQ(kelvor_register(&missing_validate), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: M: a declared capability has no function");
  EXPECT_EQ(kelvor_count(), 1);
}

TEST_F(Registry, DuplicateAndFull) {
  // The copies are equal in content but have separate addresses, so 64 of them fit side by side
  // under one name, while the same address is refused the second time.
  std::vector<kelvor_handler> recs(65, rec("T"));
  EXPECT_EQ(kelvor_register(&recs[0]), KELVOR_OK);
  EXPECT_EQ(kelvor_register(&recs[0]), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: T: this handler is already registered");
  for (int i = 1; i < 64; ++i) ASSERT_EQ(kelvor_register(&recs[i]), KELVOR_OK);
  EXPECT_EQ(kelvor_count(), 64);
  EXPECT_EQ(kelvor_register(&recs[64]), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: registry full (64)");
  // The duplicate test comes before the full test.
  EXPECT_EQ(kelvor_register(&recs[3]), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: T: this handler is already registered");
  EXPECT_EQ(kelvor_count(), 64);
  // Among records of one name the lookup gives the one registered first.
  EXPECT_EQ(kelvor_find("T"), 0);
}

TEST_F(Registry, LookupsAndAlias) {
  kelvor_handler a = rec("A"), od = rec("ONEDRIVE"), odb = rec("ONEDRIVEB"), a2 = rec("A");
  kelvor_register(&a);
  kelvor_register(&od);
  kelvor_register(&a2);
  // The indices are a 0, od 1 and a2 2. Until ONEDRIVEB has a record of its own, the alias leads
  // to index 1; once odb is registered, the exact name wins with 3.
  EXPECT_EQ(kelvor_find("A"), 0);
  EXPECT_EQ(kelvor_find("ONEDRIVEB"), 1);
  EXPECT_EQ(kelvor_find("onedrive"), -1);
  EXPECT_EQ(kelvor_find(nullptr), -1);
  kelvor_register(&odb);
  EXPECT_EQ(kelvor_find("ONEDRIVEB"), 3);
  EXPECT_EQ(kelvor_find("ONEDRIVE"), 1);

  EXPECT_STREQ(kelvor_runtime_type(1), "ONEDRIVE");
  // Indices out of range, here -1 and the count itself, answer with an empty string or -1, never
  // with a null pointer.
  EXPECT_STREQ(kelvor_runtime_type(-1), "");
  EXPECT_STREQ(kelvor_runtime_type(kelvor_count()), "");
  EXPECT_EQ(kelvor_caps(-1), -1);
  EXPECT_EQ(kelvor_caps(kelvor_count()), -1);
  EXPECT_EQ(kelvor_alias_count(), 1);
  EXPECT_STREQ(kelvor_alias_from(0), "ONEDRIVEB");
  EXPECT_STREQ(kelvor_alias_to(0), "ONEDRIVE");
  EXPECT_STREQ(kelvor_alias_from(1), "");
  EXPECT_STREQ(kelvor_alias_to(-1), "");
}

TEST_F(Registry, QueriesLeaveTheStatusAlone) {
  // The refused registration leaves a known error behind, which the calls after it must not clear
  // or replace.
  kelvor_register(nullptr);
  kelvor_count();
  kelvor_find("x");
  kelvor_caps(0);
  kelvor_set_io(nullptr);
  kelvor_set_id_seed(1);
  EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: NULL handler");
}

TEST_F(Registry, BuiltinRecords) {
  EXPECT_EQ(kelvor_register_builtin(), KELVOR_OK);
  ASSERT_EQ(kelvor_count(), 2);
  EXPECT_STREQ(kelvor_runtime_type(0), "DEBRIDSETTINGS");
  EXPECT_STREQ(kelvor_runtime_type(1), "MEDIASERVERSETTINGS");
  EXPECT_EQ(kelvor_caps(0), 0x20);
  EXPECT_EQ(kelvor_caps(1), 0x20);
  // A second call finds both names present and adds nothing.
  EXPECT_EQ(kelvor_register_builtin(), KELVOR_OK);
  EXPECT_EQ(kelvor_count(), 2);
  // With both present nothing changes, the status included.
  kelvor_register(nullptr);
  EXPECT_EQ(kelvor_register_builtin(), KELVOR_OK);
  EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: NULL handler");

  // A host record under either name prevents the built-in one.
  kelvor_reset();
  // The host's record takes index 0 and keeps its name, so just the other built-in record is
  // added, at index 1.
  kelvor_handler mine = rec("MEDIASERVERSETTINGS");
  kelvor_register(&mine);
  EXPECT_EQ(kelvor_register_builtin(), KELVOR_OK);
  EXPECT_EQ(kelvor_count(), 2);
  EXPECT_STREQ(kelvor_runtime_type(1), "DEBRIDSETTINGS");
}

TEST_F(Registry, BuiltinOnFullRegistry) {
  // The name F matches neither built-in record, so both are still wanted and there is no slot left
  // for them.
  std::vector<kelvor_handler> recs(64, rec("F"));
  for (auto &r : recs) kelvor_register(&r);
  EXPECT_EQ(kelvor_register_builtin(), KELVOR_E_CONFIG);
  EXPECT_EQ(kelvor_last_code(), KELVOR_E_CONFIG);
  EXPECT_STREQ(kelvor_last_error(), "register: registry full (64)");
}

TEST_F(Registry, ResetEmptiesAndAllowsRegisteringAgain) {
  kelvor_handler a = rec("A");
  kelvor_register(&a);
  kelvor_reset();
  EXPECT_EQ(kelvor_count(), 0);
  // The same address would be refused as a duplicate if the reset had left it in the registry.
  EXPECT_EQ(kelvor_register(&a), KELVOR_OK);
}

}  // namespace
