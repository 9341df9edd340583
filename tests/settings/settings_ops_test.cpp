/*
 * Drives the exported settings operations, which take JSON documents as text and leave a result, a
 * status code and an error text to be read by separate calls. The run() helper makes one call and
 * copies all three at once, because the next operation replaces them. The tests cover canonical
 * output, labelled error messages, member order, the key limit, how long an old result pointer
 * stays readable, and what the text-producing operations report when allocation fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fail_alloc.h"
#include "kelvor.h"

namespace {

std::string result() {
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

// Status, error text and result after one call.
struct outcome {
  int32_t rc;
  std::string error, result;
};
template <class F>
outcome run(F f) {
  int32_t rc = f();
  // Only negative returns are recorded as the last code; a non-negative answer such as a count of
  // 2 leaves it at 0.
  EXPECT_EQ(kelvor_last_code(), rc < 0 ? rc : 0);
  return {rc, kelvor_last_error(), result()};
}

TEST(SettingsOps, NormalizeAndRedact) {
  auto a = run([] { return kelvor_settings_normalize(" { \"b\" : 1 , \"a\" : true } "); });
  EXPECT_EQ(a.rc, 0);
  // Member order is kept, blanks outside strings are dropped, and the number and the boolean come
  // out as strings.
  EXPECT_EQ(a.result, "{\"b\":\"1\",\"a\":\"true\"}");
  std::string again = a.result;
  // Canonical text fed back in must come out unchanged.
  EXPECT_EQ(kelvor_settings_normalize(again.c_str()), 0);
  EXPECT_EQ(result(), again);

  auto r =
      run([] { return kelvor_settings_redact("{\"APIKey\":\"k\",\"Name\":\"n\",\"x\":null}"); });
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.result, "{\"APIKey\":\"***\",\"Name\":\"n\",\"x\":null}");
}

TEST(SettingsOps, ParserMessagesCarryTheLabel) {
  // The lambdas supply a valid second argument, so only the document can be at fault. They capture
  // nothing, which lets them convert to the plain function pointer in the table.
  struct {
    int32_t (*call)(const char *);
    const char *label;
  } ops[] = {
      {kelvor_settings_normalize, "normalize"},
      {kelvor_settings_redact, "redact"},
      {kelvor_settings_count, "count"},
      {kelvor_settings_keys, "keys"},
      {[](const char *s) { return kelvor_settings_has(s, "k"); }, "has"},
      {[](const char *s) { return kelvor_settings_get(s, "k"); }, "get"},
      {[](const char *s) { return kelvor_settings_set(s, "k", "v"); }, "set"},
      {[](const char *s) { return kelvor_settings_remove(s, "k"); }, "remove"},
      {[](const char *s) { return kelvor_settings_merge(s, "{}"); }, "merge base"},
  };
  for (const auto &op : ops) {
    // The result is now "{}", so the empty result checked below shows that the failing call
    // cleared it.
    ASSERT_EQ(kelvor_settings_normalize("{}"), 0);  // a result to be retired
    auto o = run([&] { return op.call(nullptr); });
    EXPECT_EQ(o.rc, -8);
    EXPECT_EQ(o.error, std::string(op.label) + ": settings are NULL");
    EXPECT_EQ(o.result, "");
    o = run([&] { return op.call("[1]"); });
    EXPECT_EQ(o.error, std::string(op.label) + ": settings must be a JSON object");
    o = run([&] { return op.call("{\"a\":1} x"); });
    EXPECT_EQ(o.error, std::string(op.label) + ": trailing characters after the settings object");
  }
  // The base is valid here, so the error comes from the second document and carries the other
  // label, "merge delta".
  auto d = run([] { return kelvor_settings_merge("{}", nullptr); });
  EXPECT_EQ(d.rc, -8);
  EXPECT_EQ(d.error, "merge delta: settings are NULL");
  d = run([] { return kelvor_settings_merge("{}", "{\"a\":"); });
  EXPECT_EQ(d.error, "merge delta: expected a value");
}

TEST(SettingsOps, CountAndKeys) {
  ASSERT_EQ(kelvor_settings_normalize("{}"), 0);
  auto c = run([] { return kelvor_settings_count("{}"); });
  EXPECT_EQ(c.rc, 0);
  EXPECT_EQ(c.result, "");
  // The answer is the return value itself: the repeated "a" counts once and the null member "b"
  // counts too, giving 2.
  EXPECT_EQ(kelvor_settings_count("{\"a\":1,\"b\":null,\"a\":2}"), 2);
  EXPECT_EQ(kelvor_settings_count("7"), -8);
  EXPECT_STREQ(kelvor_last_error(), "count: settings must be a JSON object");

  EXPECT_EQ(kelvor_settings_keys("{}"), 0);
  EXPECT_EQ(result(), "[]");
  // The last key holds a quote, a line feed and a NUL; it is unescaped by the parser and escaped
  // again in the output array, which keeps document order.
  EXPECT_EQ(kelvor_settings_keys("{\"b\":\"1\",\"a\":\"2\",\"q\\\"\\n\\u0000\":null}"), 0);
  EXPECT_EQ(result(), "[\"b\",\"a\",\"q\\\"\\n\\u0000\"]");
}

TEST(SettingsOps, HasAndGet) {
  const char *doc = "{\"x\":null,\"v\":\"a\\nb\",\"z\":\"\\u0000q\",\"n\":8096}";
  // A member whose value is null is still present. A missing key answers 0 and is not an error, so
  // the last code stays 0.
  EXPECT_EQ(kelvor_settings_has(doc, "x"), 1);
  EXPECT_EQ(kelvor_settings_has(doc, "X"), 0);
  EXPECT_EQ(kelvor_last_code(), 0);
  auto h = run([&] { return kelvor_settings_has(doc, nullptr); });
  EXPECT_EQ(h.rc, -8);
  EXPECT_EQ(h.error, "has: NULL key");

  // Null and absent members share the status -2 and differ only in the message, while a NULL key
  // is a usage error, -8. The number 8096 is returned as its text.
  struct {
    const char *key;
    int32_t rc;
    std::string error, result;
  } rows[] = {
      {"x", -2, "get: key 'x' is null", ""}, {"y", -2, "get: key 'y' is absent", ""},
      {nullptr, -8, "get: NULL key", ""},    {"v", 0, "", "a\nb"},
      {"z", 0, "", std::string("\0q", 2)},   {"n", 0, "", "8096"},
  };
  for (const auto &r : rows) {
    auto o = run([&] { return kelvor_settings_get(doc, r.key); });
    EXPECT_EQ(o.rc, r.rc) << (r.key ? r.key : "(null)");
    EXPECT_EQ(o.error, r.error);
    EXPECT_EQ(o.result, r.result);
  }
  // A bad document is reported before a missing key.
  auto b = run([] { return kelvor_settings_get(nullptr, nullptr); });
  EXPECT_EQ(b.error, "get: settings are NULL");
  // The get message is cut at 1023 bytes.
  std::string long_key(2000, 'k');
  // Uncut, the message would be 10 + 2000 + 11 = 2021 bytes long.
  kelvor_settings_get("{}", long_key.c_str());
  EXPECT_EQ(std::string(kelvor_last_error()).size(), 1023u);
}

TEST(SettingsOps, Set) {
  // A NULL value stores JSON null, whereas an empty key or value is accepted as ordinary text. An
  // existing key keeps its place, and a value that looks like JSON is stored as an escaped string,
  // not as a nested object.
  struct {
    const char *doc, *key, *value;
    std::string out;
  } rows[] = {
      {"{}", "Port", "8096", "{\"Port\":\"8096\"}"},
      {"{}", "Port", nullptr, "{\"Port\":null}"},
      {"{\"a\":1,\"Port\":2,\"b\":3}", "Port", "x", "{\"a\":\"1\",\"Port\":\"x\",\"b\":\"3\"}"},
      {"{\"a\":1}", "", "", "{\"a\":\"1\",\"\":\"\"}"},
      {"{}", "j", "{\"not\":\"parsed\"}", "{\"j\":\"{\\\"not\\\":\\\"parsed\\\"}\"}"},
  };
  for (const auto &r : rows) {
    auto o = run([&] { return kelvor_settings_set(r.doc, r.key, r.value); });
    EXPECT_EQ(o.rc, 0) << o.error;
    EXPECT_EQ(o.result, r.out);
  }
  // The unary plus turns each lambda into a function pointer, giving the list a single element
  // type. The byte FF never occurs in UTF-8, and C3 is a lead byte without its continuation.
  for (auto call : {+[] { return kelvor_settings_set("{}", nullptr, "v"); },
                    +[] { return kelvor_settings_set("{}", "\xff", "v"); },
                    +[] { return kelvor_settings_set("{}", "k", "\xc3"); }}) {
    auto o = run(call);
    EXPECT_EQ(o.rc, -8);
    EXPECT_EQ(o.error, "set: key/value must be non-NULL UTF-8");
    EXPECT_EQ(o.result, "");
  }
  // Document and key are both bad; the document's error is the one reported, so it is parsed
  // before the key is checked.
  auto bad = run([] { return kelvor_settings_set("{", "\xff", "v"); });
  EXPECT_EQ(bad.error, "set: expected a quoted key");
}

// Builds n distinct keys; for n = 2 the text is {"0":1,"1":1}.
std::string doc_with_keys(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
  return text + "}";
}

TEST(SettingsOps, KeyLimitOnSetAndMerge) {
  std::string full = doc_with_keys(4096);
  auto s = run([&] { return kelvor_settings_set(full.c_str(), "new", "v"); });
  EXPECT_EQ(s.rc, -8);
  EXPECT_EQ(s.error, "set: too many keys or out of memory");
  // "5" already exists in the full document, so replacing it stays within the limit.
  EXPECT_EQ(kelvor_settings_set(full.c_str(), "5", "v"), 0);

  // The delta's "1" would fit as a replacement but "new" would not; the merge then fails as a
  // whole and gives no partly merged result.
  auto m = run([&] { return kelvor_settings_merge(full.c_str(), "{\"1\":\"x\",\"new\":\"v\"}"); });
  EXPECT_EQ(m.rc, -8);
  EXPECT_EQ(m.error, "merge: too many keys or out of memory");
  EXPECT_EQ(m.result, "");
}

TEST(SettingsOps, RemoveAndMerge) {
  auto r = run([] { return kelvor_settings_remove("{\"a\":1,\"b\":2,\"c\":3}", "b"); });
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.result, "{\"a\":\"1\",\"c\":\"3\"}");
  // Removing an absent key succeeds and still returns the document in canonical form.
  r = run([] { return kelvor_settings_remove("{ \"a\" : 1 }", "zz"); });
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.result, "{\"a\":\"1\"}");
  r = run([] { return kelvor_settings_remove("{}", nullptr); });
  EXPECT_EQ(r.rc, -8);
  EXPECT_EQ(r.error, "remove: NULL key");

  auto m = run([] {
    // A null in the delta is stored as the value; unlike in a JSON Merge Patch, it does not delete
    // the member.
    return kelvor_settings_merge("{\"a\":\"1\",\"b\":\"2\"}", "{\"b\":null,\"c\":\"3\"}");
  });
  EXPECT_EQ(m.rc, 0);
  EXPECT_EQ(m.result, "{\"a\":\"1\",\"b\":null,\"c\":\"3\"}");
  // "a" keeps its place from the base with the new value, and the new keys follow in delta order,
  // "z" before "y".
  m = run([] { return kelvor_settings_merge("{\"a\":1}", "{\"z\":1,\"y\":2,\"a\":3}"); });
  EXPECT_EQ(m.result, "{\"a\":\"3\",\"z\":\"1\",\"y\":\"2\"}");
}

TEST(SettingsOps, PreviousResultStaysReadableForOneFrame) {
  ASSERT_EQ(kelvor_settings_normalize("{\"a\":1}"), 0);
  const char *first = kelvor_result();
  // Even a failing call starts a new frame, so the current result becomes empty while the earlier
  // pointer is still readable.
  EXPECT_EQ(kelvor_settings_get("{}", "x"), -2);
  EXPECT_STREQ(first, "{\"a\":\"1\"}");  // retired, not yet freed
  EXPECT_STREQ(kelvor_result(), "");
}

// Each export walked through every allocation failure: "out of memory"
// (possibly behind the label) and no result, or the full answer.
TEST(SettingsOps, OutOfMemoryIsReported) {
  // Config is not a secret key, but its text is an object with a non-empty token, so redact masks
  // the whole value.
  const char *doc = "{\"APIKey\":\"k\",\"Config\":\"{\\\"token\\\":\\\"t\\\"}\"}";
  struct {
    const char *name;
    int32_t (*call)(const char *);
    std::string expected;
  } ops[] = {
      {"normalize", kelvor_settings_normalize,
       "{\"APIKey\":\"k\",\"Config\":\"{\\\"token\\\":\\\"t\\\"}\"}"},
      {"redact", kelvor_settings_redact, "{\"APIKey\":\"***\",\"Config\":\"***\"}"},
      {"keys", kelvor_settings_keys, "[\"APIKey\",\"Config\"]"},
      {"get", [](const char *s) { return kelvor_settings_get(s, "APIKey"); }, "k"},
      {"set", [](const char *s) { return kelvor_settings_set(s, "n", "1"); },
       "{\"APIKey\":\"k\",\"Config\":\"{\\\"token\\\":\\\"t\\\"}\",\"n\":\"1\"}"},
      {"remove", [](const char *s) { return kelvor_settings_remove(s, "Config"); },
       "{\"APIKey\":\"k\"}"},
      {"merge", [](const char *s) { return kelvor_settings_merge(s, "{\"APIKey\":null}"); },
       "{\"APIKey\":null,\"Config\":\"{\\\"token\\\":\\\"t\\\"}\"}"},
  };
  for (const auto &op : ops) {
    bool ok = false;
    // n is the number of allocations granted before refusal starts; it rises until the operation
    // completes, with 100 as the ceiling.
    for (long n = 0; n < 100 && !ok; ++n) {
      int32_t rc;
      {
        test::fail_from refuse(n);
        rc = op.call(doc);
      }
      if (rc == 0) {
        ok = true;
        EXPECT_EQ(result(), op.expected) << op.name;
        continue;
      }
      EXPECT_EQ(rc, -8) << op.name << " " << n;
      std::string err = kelvor_last_error();
      // A substring is searched because the wording varies: "too many keys or out of memory" has
      // to pass as well.
      EXPECT_NE(err.find("out of memory"), std::string::npos) << op.name << ": " << err;
      EXPECT_EQ(result(), "") << op.name;
    }
    // Fails if no budget below 100 was enough, which the checks inside the loop would not notice.
    EXPECT_TRUE(ok) << op.name;
  }
}

}  // namespace
