#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "support/fail_alloc.h"
#include "settings/kelvor_json.h"

namespace {

using kelvor::dict_guard;

struct entry {
  std::string key;
  bool null;
  std::string val;
  bool operator==(const entry &o) const { return key == o.key && null == o.null && val == o.val; }
};
std::ostream &operator<<(std::ostream &os, const entry &e) {
  return os << testing::PrintToString(e.key) << "="
            << (e.null ? "null" : testing::PrintToString(e.val));
}

entry str_entry(std::string k, std::string v) { return {std::move(k), false, std::move(v)}; }
entry null_entry(std::string k) { return {std::move(k), true, ""}; }

std::vector<entry> entries(const kelvor__dict &d) {
  std::vector<entry> out;
  for (size_t i = 0; i < d.count; ++i) {
    const kelvor__dict_entry &e = d.items[i];
    out.push_back({std::string(e.key, e.key_len), e.val == nullptr,
                   e.val ? std::string(e.val, e.val_len) : ""});
  }
  return out;
}

std::string canonical(const kelvor__dict *d) {
  size_t len = 0;
  kelvor::heap_text out(kelvor__dict_json(d, 0, &len));
  return out ? std::string(out.get(), len) : "(null)";
}

// The view parse of the text, from a heap block of its exact length (so that
// the sanitizer build sees any read past it), and of the text followed by
// enough blanks for every member to stay in place: the same outcome as the
// parse into copies, the same entries and the same canonical text.
void expect_view_agrees(const std::string &text, int rc, const char *msg,
                        const std::vector<entry> &want, const std::string &canon) {
  for (const std::string &t : {text, text + std::string(40, ' ')}) {
    // The blanks may change a refusal, or make the text too large.
    if (t.size() != text.size() && (rc != 0 || t.size() > 8388608)) break;
    kelvor::heap_text copy(static_cast<char *>(kelvor__malloc(t.size() + 1)));
    std::memcpy(copy.get(), t.data(), t.size());
    dict_guard v;
    const char *vmsg = "(unset)";
    ASSERT_EQ(kelvor__dict_parse_view(copy.get(), t.size(), v.get(), &vmsg), rc) << t;
    if (rc != 0) {
      EXPECT_STREQ(vmsg, msg) << t;
      EXPECT_EQ(v->count, 0u);
      continue;
    }
    EXPECT_EQ(entries(v.d), want) << t;
    EXPECT_EQ(canonical(v.get()), canon) << t;
    EXPECT_EQ(std::string(copy.get(), t.size()), t);  // the text is only read
  }
}

// Parses text; returns "" on success (entries in *out) or the message. The
// view parse must agree.
std::string parse(const std::string &text, std::vector<entry> *out = nullptr) {
  dict_guard d;
  const char *msg = "(unset)";
  kelvor__parse_reason why = KELVOR__PARSE_OUT_OF_MEMORY;
  int rc = kelvor__dict_parse(text.data(), text.size(), d.get(), &msg, &why);
  if (rc != 0) {
    EXPECT_EQ(rc, -8);
    EXPECT_EQ(d->count, 0u);
    EXPECT_EQ(d->items, nullptr);
    // Every text refused here is refused for what it is, except the 4097th key.
    EXPECT_EQ(why, std::string(msg) == "too many keys or out of memory" ? KELVOR__PARSE_KEY_LIMIT
                                                                        : KELVOR__PARSE_REFUSED)
        << msg;
    expect_view_agrees(text, rc, msg, {}, "");
    return msg;
  }
  EXPECT_STREQ(msg, "(unset)");  // written only on failure
  EXPECT_EQ(why, KELVOR__PARSE_OK);
  expect_view_agrees(text, rc, nullptr, entries(d.d), canonical(d.get()));
  if (out != nullptr) *out = entries(d.d);
  return "";
}

TEST(DictParser, MessagesInCheckOrder) {
  struct {
    std::string text, msg;
  } rows[] = {
      {"", "settings are empty (no dictionary)"},
      {"   ", "settings are empty (no dictionary)"},
      {" null", "settings are empty (no dictionary)"},
      {"\t\r\nnull", "settings are empty (no dictionary)"},
      {"null ", "settings must be a JSON object"},
      {"nullx", "settings must be a JSON object"},
      {"[1]", "settings must be a JSON object"},
      {"\"a\"", "settings must be a JSON object"},
      {"{", "expected a quoted key"},
      {"{\"a\":\"x\",}", "expected a quoted key"},
      {"{,}", "expected a quoted key"},
      {"{\"a\":\"x\",", "expected a quoted key"},
      {"{a:1}", "expected a quoted key"},
      {"{\"a\"}", "expected ':'"},
      {"{\"a\"", "expected ':'"},
      {"{\"a\":", "expected a value"},
      {"{\"a\": \n", "expected a value"},
      {"{\"a\":{}}", "nested object/array values are not settings (C# throws too)"},
      {"{\"a\":[1]}", "nested object/array values are not settings (C# throws too)"},
      {"{\"a\":}", "bad value"},
      {"{\"a\":+1}", "bad value"},
      {"{\"a\":True}", "bad value"},
      {"{\"a\":nul}", "bad value"},
      {"{\"a\":'x'}", "bad value"},
      {"{\"a\":-}", "bad number"},
      {"{\"a\":1.}", "bad number"},
      {"{\"a\":1e+}", "bad number"},
      {"{\"a\":1E}", "bad number"},
      {"{\"a\":-.5}", "bad number"},
      {"{\"a\":01}", "expected ',' or '}'"},
      {"{\"a\":truex}", "expected ',' or '}'"},
      {"{\"a\":\"x\"", "expected ',' or '}'"},
      {"{\"a\":\"x\" \"b\":1}", "expected ',' or '}'"},
      {"{\"a\":\"x\"} x", "trailing characters after the settings object"},
      {"{}{}", "trailing characters after the settings object"},
      {"{\"a\":\"x", "unterminated string"},
      {"{\"ab", "unterminated string"},
      {"{\"a\":\"x\\", "bad escape"},
      {"{\"a\":\"\\x\"}", "bad escape"},
      {"{\"a\":\"\\U0041\"}", "bad escape"},
      {"{\"a\":\"\\u00\"}", "bad \\u escape"},
      {"{\"a\":\"\\u12", "bad \\u escape"},
      {"{\"a\":\"\\u00g0\"}", "bad \\u escape"},
      {"{\"a\":\"\\ud83d\\uzzzz\"}", "bad \\u escape"},
      {"{\"\\q\":1}", "bad escape"},
      {"{\"a\":\"x\"}\xff", "settings are not valid UTF-8"},
      {"\xc0\x80{}", "settings are not valid UTF-8"},
  };
  for (const auto &r : rows) EXPECT_EQ(parse(r.text), r.msg) << "text: " << r.text;
}

TEST(DictParser, AbsentText) {
  kelvor__dict d;
  d.count = 7;  // set empty without being freed
  const char *msg = nullptr;
  EXPECT_EQ(kelvor__dict_parse(nullptr, 5, &d, &msg), -8);
  EXPECT_STREQ(msg, "settings are NULL");
  EXPECT_EQ(d.count, 0u);
}

TEST(DictParser, ValuesAreTextInDocumentOrder) {
  std::vector<entry> got;
  ASSERT_EQ(parse("{\"ServerPort\":8096,\"folder\":true,\"Name\":null}", &got), "");
  EXPECT_EQ(got, (std::vector<entry>{str_entry("ServerPort", "8096"), str_entry("folder", "true"),
                                     null_entry("Name")}));

  ASSERT_EQ(
      parse(" { \"b\" : 1 , \"a\" : false , \"c\" : -1.5e3 ,\"d\":0,\"e\":-0.5E-3,\"f\":12e+04} ",
            &got),
      "");
  EXPECT_EQ(got, (std::vector<entry>{str_entry("b", "1"), str_entry("a", "false"),
                                     str_entry("c", "-1.5e3"), str_entry("d", "0"),
                                     str_entry("e", "-0.5E-3"), str_entry("f", "12e+04")}));

  for (const char *empty : {"{}", " { } ", "\t{\r\n}\n"}) {
    ASSERT_EQ(parse(empty, &got), "") << empty;
    EXPECT_TRUE(got.empty());
  }
}

TEST(DictParser, DuplicateKeysKeepFirstPlaceAndLastValue) {
  std::vector<entry> got;
  ASSERT_EQ(parse("{\"a\":\"1\",\"b\":\"2\",\"a\":\"3\",\"b\":null}", &got), "");
  EXPECT_EQ(got, (std::vector<entry>{str_entry("a", "3"), null_entry("b")}));
  // Case matters: two different keys.
  ASSERT_EQ(parse("{\"RuntimeType\":\"X\",\"runtimetype\":\"y\"}", &got), "");
  EXPECT_EQ(got.size(), 2u);
}

TEST(DictParser, StringDecoding) {
  struct {
    std::string json_value, decoded;
  } rows[] = {
      {"\"a\\nb\"", "a\nb"},
      {"\"\\\"\\\\\\/\\'\\b\\f\\n\\r\\t\"", "\"\\/'\b\f\n\r\t"},
      {"\"raw\ttab\nline\"", "raw\ttab\nline"},
      {"\"\\u0000\"", std::string("\0", 1)},
      {"\"x\\u0000y\"", std::string("x\0y", 3)},
      {"\"\\u0041\\u00e9\\u20AC\"", "A\xc3\xa9\xe2\x82\xac"},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
      {"\"\\ude00\"", "\xef\xbf\xbd"},
      {"\"\\ud83dx\"", "\xef\xbf\xbdx"},
      {"\"\\ud83d\"", "\xef\xbf\xbd"},
      {"\"\\ud83d\\u0041\"",
       "\xef\xbf\xbd"
       "A"},
      {"\"\\ud83d\\ud83d\\ude00\"", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"\\uDBFF\\uDFFF\"", "\xf4\x8f\xbf\xbf"},
      {"\"\\ud83d\\n\"", "\xef\xbf\xbd\n"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"\"\"", ""},
  };
  for (const auto &r : rows) {
    std::vector<entry> got;
    ASSERT_EQ(parse("{\"k\":" + r.json_value + "}", &got), "") << r.json_value;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], str_entry("k", r.decoded)) << r.json_value;
  }
  std::vector<entry> got;
  ASSERT_EQ(parse("{\"\\u0041\":1,\"\":2,\"\\u0000\":3}", &got), "");
  EXPECT_EQ(got, (std::vector<entry>{str_entry("A", "1"), str_entry("", "2"),
                                     str_entry(std::string("\0", 1), "3")}));
}

TEST(DictParser, ReadsOnlyTheGivenLength) {
  const char text[] = "{\"a\":\"1\"}garbage";
  dict_guard d;
  const char *msg = nullptr;
  EXPECT_EQ(kelvor__dict_parse(text, 9, d.get(), &msg), 0);
  EXPECT_EQ(d->count, 1u);
  // A cut inside the object is seen as the end of the text.
  dict_guard cut;
  EXPECT_EQ(kelvor__dict_parse(text, 8, cut.get(), &msg), -8);
  EXPECT_STREQ(msg, "expected ',' or '}'");
}

TEST(DictParser, SizeLimit) {
  // Exactly 8 MiB: one long string value padded with whitespace.
  const size_t limit = 8388608;
  std::string text = "{\"k\":\"";
  text += std::string(limit - text.size() - 3, 'v');
  text += "\"} ";
  ASSERT_EQ(text.size(), limit);
  std::vector<entry> got;
  ASSERT_EQ(parse(text, &got), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].val.size(), limit - 9);
  // One byte more is refused before anything else is looked at.
  text += "\xff";
  EXPECT_EQ(parse(text), "settings too large");
}

std::string many_keys(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text;
}

TEST(DictParser, KeyLimit) {
  std::vector<entry> got;
  ASSERT_EQ(parse(many_keys(4096) + "}", &got), "");
  EXPECT_EQ(got.size(), 4096u);
  EXPECT_EQ(got[4095], str_entry("k4095", "4095"));
  // Replacing a value at the limit still works; a new key does not.
  ASSERT_EQ(parse(many_keys(4096) + ",\"k17\":\"x\"}", &got), "");
  EXPECT_EQ(got[17], str_entry("k17", "x"));
  EXPECT_EQ(parse(many_keys(4097) + "}"), "too many keys or out of memory");
  const char *msg = nullptr;
  dict_guard d;
  std::string over = many_keys(4097) + "}";
  kelvor__parse_reason why = KELVOR__PARSE_OK;
  ASSERT_EQ(kelvor__dict_parse(over.data(), over.size(), d.get(), &msg, &why), -8);
  EXPECT_EQ(why, KELVOR__PARSE_KEY_LIMIT);  // the limit, not memory
}

// A set on a dictionary that views its text stores copies and never writes
// into the text, not even for a value shorter than the one it replaces.
TEST(DictParser, SetsOnAViewLeaveTheTextAlone) {
  const std::string text =
      "{\"Name\":\"living room\",\"Port\":8096,\"On\":true}" + std::string(40, ' ');
  const std::string before = text;
  dict_guard d;
  const char *msg = nullptr;
  ASSERT_EQ(kelvor__dict_parse_view(text.data(), text.size(), d.get(), &msg), 0) << msg;
  ASSERT_EQ(kelvor__dict_set(d.get(), "Name", 4, "den", 3, 0), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "Port", 4, "1", 1, 0), 0);
  ASSERT_EQ(kelvor__dict_set(d.get(), "New", 3, "v", 1, 0), 0);
  EXPECT_EQ(text, before);
  EXPECT_EQ(entries(d.d), (std::vector<entry>{str_entry("Name", "den"), str_entry("Port", "1"),
                                              str_entry("On", "true"), str_entry("New", "v")}));
  EXPECT_EQ(canonical(d.get()), "{\"Name\":\"den\",\"Port\":\"1\",\"On\":\"true\",\"New\":\"v\"}");
}

// Every allocation of a parse refused in turn: the parse either fails with a
// memory message and an empty dictionary, or (once enough is granted)
// succeeds. Leaks would show under the sanitizer build. A text without
// escapes needs a single allocation: entries, index and copies together.
TEST(DictParser, MemoryFailuresLeaveNothing) {
  const struct {
    std::string text;
    long allocations;  // needed to succeed; 0: not checked
  } cases[] = {
      {"{\"Name\":\"a\\nb\",\"Port\":8096,\"x\":null,\"Name\":\"c\"}", 0},
      {"{\"Name\":\"a b\",\"Port\":8096,\"x\":null,\"Name\":\"c\"}", 1},
  };
  for (const auto &c : cases) {
    bool succeeded = false;
    for (long n = 0; n < 40 && !succeeded; ++n) {
      dict_guard d;
      const char *msg = nullptr;
      kelvor__parse_reason why = KELVOR__PARSE_OK;
      int rc;
      {
        test::fail_from refuse(n);
        rc = kelvor__dict_parse(c.text.data(), c.text.size(), d.get(), &msg, &why);
      }
      if (rc == 0) {
        succeeded = true;
        EXPECT_EQ(entries(d.d), (std::vector<entry>{str_entry("Name", "c"),
                                                    str_entry("Port", "8096"), null_entry("x")}));
        if (c.allocations != 0) {
          EXPECT_EQ(n, c.allocations) << c.text;
        }
        continue;
      }
      EXPECT_TRUE(std::string(msg) == "out of memory" ||
                  std::string(msg) == "too many keys or out of memory")
          << msg;
      EXPECT_EQ(why, KELVOR__PARSE_OUT_OF_MEMORY) << n;
      EXPECT_EQ(d->count, 0u);
      EXPECT_EQ(d->items, nullptr);
    }
    EXPECT_TRUE(succeeded) << c.text;
  }
}

}  // namespace
