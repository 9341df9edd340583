#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <yyjson.h>

#include "kelvor.h"
#include "scripted_handler.h"

namespace {

using test::answer;
using test::g_scripts;

class OutputChecks : public test::one_record_test {
 protected:
  // Runs one operation whose handler answers `out`.
  int32_t run(int op, const std::string &out, const char *settings = "{\"RuntimeType\":\"T\"}") {
    // The fixture has registered the record of slot 0, so swapping its body is all it takes to
    // change what the handler answers.
    g_scripts[0].body = answer(out);
    // The numbers are the op column of the tables below. Any value other than 0, 1 or 2 lands in
    // download; the tables use 3 for it.
    switch (op) {
      case 0: return kelvor_validate(settings);
      case 1: return kelvor_list(settings, "");
      case 2: return kelvor_stream_url(settings, "{}");
      default: return kelvor_download(settings, "{}");
    }
  }
};

std::string err() { return kelvor_last_error(); }

// The same output followed by white space up to 1 MiB, long enough to be read
// item by item rather than as one document.
std::string long_form(const std::string &out) {
  // White space after a JSON text is legal, so padding must not change the verdict. A 2-byte "[]"
  // gets 1048574 spaces; a text of 1 MiB or more stays as it is, and the size test keeps the
  // unsigned subtraction from wrapping.
  return out + std::string(out.size() < 1048576 ? 1048576 - out.size() : 0, ' ');
}
// Pointer and length are used together so that a NUL byte inside an answer would not cut it short.
std::string result() { return std::string(kelvor_result(), kelvor_result_len()); }

TEST_F(OutputChecks, ValidateMergesAndEnsuresRuntimeTypeAndId) {
  // The fixed seed makes the generated IDs repeatable. The second ID below is the next one of the
  // same sequence, so another run that generates an ID in between would change it.
  kelvor_set_id_seed(0);
  // Three merge rules in one output: null replaces the "n" of Name in its old place, the empty ID
  // counts as missing and is filled where it stands, and the new FullUrl goes to the end.
  ASSERT_EQ(run(0, "{\"FullUrl\":\"http://h:1\",\"Name\":null}",
                "{\"RuntimeType\":\"T\",\"Name\":\"n\",\"ID\":\"\"}"),
            KELVOR_OK);
  EXPECT_EQ(result(),
            "{\"RuntimeType\":\"T\",\"Name\":null,\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\","
            "\"FullUrl\":\"http://h:1\"}");
  // These settings have no ID member at all, so the generated one is appended after RuntimeType.
  ASSERT_EQ(run(0, "{}"), KELVOR_OK);
  EXPECT_EQ(result(), "{\"RuntimeType\":\"T\",\"ID\":\"4f450980-185d-4406-ac81-4c72a8b88bf8\"}");

  // An emptied RuntimeType comes back as the requested one; an ID is kept.
  ASSERT_EQ(run(0, "{\"RuntimeType\":\"\"}", "{\"RuntimeType\":\"T\",\"ID\":\"mine\"}"), KELVOR_OK);
  EXPECT_EQ(result(), "{\"RuntimeType\":\"T\",\"ID\":\"mine\"}");
}

// Text that is no JSON gets the same message as an array, and an object is still refused when one
// of its values is nested. The part after the prefix is the reason given for the settings text
// itself.
TEST_F(OutputChecks, ValidateRefusesOutputsThatAreNotSettings) {
  struct {
    const char *out, *msg;
  } cases[] = {
      {"[]", "settings must be a JSON object"},
      {"{\"a\":{}}", "nested object/array values are not settings (C# throws too)"},
      {"plain", "settings must be a JSON object"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(run(0, c.out), KELVOR_E_PROTOCOL);
    EXPECT_EQ(err(), std::string("T.validate: output is not a settings object: ") + c.msg);
  }
}

// When the document already holds 4096 keys, the ID cannot be added: the
// call fails rather than answering without it.
TEST_F(OutputChecks, ValidateFailsWhenIdCannotBeAdded) {
  std::string doc = "{\"RuntimeType\":\"T\"";
  for (int i = 1; i < 4096; ++i) doc += ",\"k" + std::to_string(i) + "\":\"v\"";
  doc += "}";
  EXPECT_EQ(run(0, "{}", doc.c_str()), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "validate: too many keys (4096 at most)");
  EXPECT_EQ(kelvor_result_len(), 0);
  EXPECT_EQ(run(0, "{\"new\":\"x\"}", doc.c_str()), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "validate: too many keys (4096 at most)");
}

TEST_F(OutputChecks, ListAnswersTheCompactItemsArray) {
  ASSERT_EQ(run(1, " [ ] "), KELVOR_OK);
  EXPECT_EQ(result(), "[]");
  ASSERT_EQ(run(1, "{\"items\":[]}"), KELVOR_OK);
  EXPECT_EQ(result(), "[]");
  ASSERT_EQ(run(1,
                "{\"items\": [ {\"name\":\"a\", \"path\":\"\", \"extra\":[1, 2], \"size\":-1,"
                " \"folder\":false, \"year\":null, \"title\":null, \"id\":\"i\", \"locator\":\"l\","
                " \"mtime_ms\":12} ], \"other\":1}"),
            KELVOR_OK);
  EXPECT_EQ(result(),
            "[{\"name\":\"a\",\"path\":\"\",\"extra\":[1,2],\"size\":-1,\"folder\":false,"
            "\"year\":null,\"title\":null,\"id\":\"i\",\"locator\":\"l\",\"mtime_ms\":12}]");
}

TEST_F(OutputChecks, ListRefusals) {
  const std::string ok = "{\"name\":\"a\",\"path\":\"/a\"}";
  struct {
    std::string out, msg;
  } cases[] = {
      {"{\"items\":{}}", "T.list: list output is not an items array"},
      {"{}", "T.list: list output is not an items array"},
      {"{\"Items\":[]}", "T.list: list output is not an items array"},
      {"\"x\"", "T.list: list output is not an items array"},
      {"[1]", "T.list: item 0: item is not an object"},
      {"[{\"name\":\"\",\"path\":\"\"}]", "T.list: item 0: item has no name"},
      {"[{\"name\":\"a/b\",\"path\":\"\"}]", "T.list: item 0: item name contains '/'"},
      {"[{\"name\":\"a\"}]", "T.list: item 0: item has no path"},
      {"[" + ok + "," + ok + ",{\"name\":\"a\",\"path\":\"\",\"size\":-2}]",
       "T.list: item 2: item size is not an integer >= -1"},
      {"[{\"name\":\"a\",\"path\":\"\",\"size\":1.5}]",
       "T.list: item 0: item size is not an integer >= -1"},
      {"[{\"name\":\"a\",\"path\":\"\",\"folder\":1}]",
       "T.list: item 0: item folder is not a bool"},
      {"[{\"name\":\"a\",\"path\":\"\",\"mtime_ms\":1e3}]",
       "T.list: item 0: item mtime_ms is not an integer"},
      {"[{\"name\":\"a\",\"path\":\"\",\"year\":\"1999\"}]",
       "T.list: item 0: item year is not an integer"},
      {"[{\"name\":\"a\",\"path\":\"\",\"title\":1}]",
       "T.list: item 0: item title is not a string"},
      {"[{\"name\":\"a\",\"path\":\"\",\"id\":true}]", "T.list: item 0: item id is not a string"},
      {"[{\"name\":\"a\",\"path\":\"\",\"locator\":[]}]",
       "T.list: item 0: item locator is not a string"},
      {"[] x", "T.list: handler output is not JSON"},
      {"", "T.list: handler output is not JSON"},
  };
  for (auto &c : cases) {
    for (const std::string &out : {c.out, long_form(c.out)}) {
      EXPECT_EQ(run(1, out), KELVOR_E_PROTOCOL) << c.out;
      EXPECT_EQ(err(), c.msg) << c.out;
      EXPECT_EQ(kelvor_result_len(), 0);
    }
  }
  // Only the first occurrence of a member counts; size null passes.
  ASSERT_EQ(run(1, "[{\"name\":\"a\",\"path\":\"\",\"size\":null,\"name\":\"x/y\"}]"), KELVOR_OK);
}

// The items array as yyjson writes it after reading the whole output.
std::string yyjson_items(const std::string &out) {
  // Gives the expected text independently of the library under test. On a duplicate key
  // yyjson_obj_get returns the first match, the same rule the list call follows.
  yyjson_doc *doc = yyjson_read(out.data(), out.size(), YYJSON_READ_NOFLAG);
  // This text can't equal a list answer, which starts with a bracket, so unreadable input shows up
  // as a failed comparison.
  if (doc == nullptr) return "(not JSON)";
  yyjson_val *items = yyjson_doc_get_root(doc);
  if (yyjson_is_obj(items)) items = yyjson_obj_get(items, "items");
  size_t n = 0;
  // The writer returns a malloc'd buffer that the caller must free, hence the copy by length
  // first. The items value lives inside the document, so the document is freed only after the
  // writing.
  char *w = yyjson_val_write(items, YYJSON_WRITE_NOFLAG, &n);
  std::string text(w, n);
  std::free(w);
  yyjson_doc_free(doc);
  return text;
}

std::string numbered_items(int n, const std::string &extra) {
  std::string out = "{\"other\": [1, 2],\n \"items\": [";
  for (int i = 0; i < n; ++i)
    out += std::string(i ? " , " : "") + "{ \"name\": \"Track \\u00e9 " + std::to_string(i) +
           "\", \"path\":\"\\/p" + std::to_string(i) + "\", \"size\": " + std::to_string(i * 37) +
           extra + " }";
  return out + "] }";
}

// The answer is what yyjson's writer makes of the items array, byte for
// byte, whatever the handler's spelling: escapes resolved, whitespace gone,
// numbers written as the writer writes them, also where the writer's text is
// longer than the handler's (1E5 as 100000.0) and at every buffer size.
TEST_F(OutputChecks, ListAnswerIsTheWriterTextOfTheItems) {
  const std::string cases[] = {
      "[{\"name\":\"\\u00e9\\ud83d\\ude00\",\"path\":\"\\/a\\/b\",\"n\":[1E2,-0,0.5e-3,1e-7]}]",
      "[{\"name\":\"a\",\"path\":\"\",\"x\":1E5},{\"name\":\"b\",\"path\":\"\",\"x\":1E5}]",
      "{\"items\":[{\"name\":\"a\",\"path\":\"\",\"x\":[1E9,1E9,1E9,1E9]}],\"z\":null}",
      numbered_items(3, ""),
      numbered_items(3, ", \"big\": [1E8, 1E8, 1E8, 1E8, 1E8, 1E8]"),
      // Plain items, kept as they stand (white space dropped), beside items
      // that only yyjson reads: before, between and after them.
      "[{\"name\":\"a\",\"path\":\"/1\",\"size\":-1,\"k\":[1,{\"z\":null}]}]",
      "{\"x\":\"\\n\",\"items\":[ {\"name\": \"a b\", \"path\":\"\"} "
      ",{\"name\":\"\xc3\xa9\xe2\x80\xa8\",\"path\":\"\"}]}",
      "[{\"name\":\"a\",\"path\":\"\"},{\"name\":\"b\",\"path\":\"\\/"
      "\"},{\"name\":\"c\",\"path\":\"\"}]",
      "[ {\"name\":\"a\",\"path\":\"\"} , {\"name\":\"b\",\"path\":\"\",\"v\":-0} ]",
      "[{\"name\":\"a\",\"path\":\"\",\"v\":1234567890123456789,\"w\":123456789012345678}]",
      // Needs the 4 MiB and the 16 MiB buffer.
      numbered_items(30000, ""),
      numbered_items(60000, ", \"e\": 1E3"),
  };
  for (const std::string &text : cases) {
    for (const std::string &out : {text, long_form(text)}) {
      ASSERT_EQ(run(1, out), KELVOR_OK) << out.substr(0, 200) << ": " << err();
      const std::string want = yyjson_items(out);
      EXPECT_EQ(result().size(), want.size()) << out.substr(0, 200);
      EXPECT_TRUE(result() == want) << out.substr(0, 200);
    }
  }
}

// A list output of plain items exactly len bytes long, its root an object.
std::string plain_output(size_t len) {
  const std::string item =
      "{\"name\":\"Episode 000001.mkv\",\"path\":\"/s42/e1\",\"folder\":false,\"size\":1}";
  const std::string head = "{\"name\":\"", tail = "\",\"path\":\"\"}]}";
  std::string out = "{\"items\":[";
  while (out.size() + item.size() + 1 + head.size() + tail.size() + 1 <= len) out += item + ",";
  return out + head + std::string(len - out.size() - head.size() - tail.size(), 'x') + tail;
}

// Plain items on both sides of every buffer size: the output that fits a
// buffer with its NUL and the one a byte longer, which needs the next
// buffer (or, past the largest, is refused), answer yyjson's writer's text.
TEST_F(OutputChecks, PlainListsOnBothSidesOfEveryBuffer) {
  for (size_t cap :
       {size_t{65536}, size_t{262144}, size_t{1048576}, size_t{4194304}, size_t{16777216}}) {
    for (size_t len : {cap - 1, cap}) {
      const std::string out = plain_output(len);
      ASSERT_EQ(out.size(), len);
      const int32_t rc = run(1, out);
      if (cap == 16777216 && len == cap) {
        EXPECT_EQ(rc, KELVOR_E_BUFFER);
        EXPECT_EQ(err(), "T.list: output larger than 8388608 bytes");
        continue;
      }
      ASSERT_EQ(rc, KELVOR_OK) << len << ": " << err();
      EXPECT_EQ(static_cast<size_t>(g_scripts[0].log.caps.back()), len == cap ? cap * 4 : cap)
          << len;
      const std::string want = yyjson_items(out);
      EXPECT_EQ(result().size(), want.size()) << len;
      EXPECT_TRUE(result() == want) << len;
      g_scripts[0].log.caps.clear();
    }
  }
}

// The whole output is judged before its items: text that is no JSON further
// on wins over a refused item, and the first refused item over the rest.
TEST_F(OutputChecks, ListFailuresKeepTheirOrder) {
  // On its own, bad gives "item has no name", so the first three cases show that a later syntax
  // error overrides it. The next two show that the first "items" member decides even when a second
  // one would pass. In the last, item 1 is reported although item 2 is not even an object.
  const std::string bad = "{\"name\":\"\",\"path\":\"\"}";
  const std::string ok = "{\"name\":\"a\",\"path\":\"\"}";
  struct {
    std::string out, msg;
  } cases[] = {
      {"[" + bad + ",", "T.list: handler output is not JSON"},
      {"[" + bad + "] x", "T.list: handler output is not JSON"},
      {"{\"items\":[" + bad + "],\"z\":}", "T.list: handler output is not JSON"},
      {"{\"items\":[" + bad + "],\"items\":[" + ok + "]}", "T.list: item 0: item has no name"},
      {"{\"items\":5,\"items\":[" + ok + "]}", "T.list: list output is not an items array"},
      {"[" + ok + "," + bad + ",1]", "T.list: item 1: item has no name"},
  };
  for (auto &c : cases) {
    for (const std::string &out : {c.out, long_form(c.out)}) {
      EXPECT_EQ(run(1, out), KELVOR_E_PROTOCOL) << c.out;
      EXPECT_EQ(err(), c.msg) << c.out;
      EXPECT_EQ(kelvor_result_len(), 0);
    }
  }
}

TEST_F(OutputChecks, StreamAndDownloadAnswersAreStoredByteForByte) {
  const std::string s = "{ \"url\" : \"x\", \"headers\" : null }";
  ASSERT_EQ(run(2, s), KELVOR_OK);
  EXPECT_EQ(result(), s);
  const std::string d = "{\"InstantURL\":\"u\",\"InstantSize\":12,\"Payload\":{\"a\":[1]}}";
  ASSERT_EQ(run(3, d), KELVOR_OK);
  EXPECT_EQ(result(), d);
  ASSERT_EQ(run(3, "{\"InstantURL\":\"u\",\"InstantSize\":null}"), KELVOR_OK);

  struct {
    int op;
    const char *out, *msg;
  } cases[] = {
      {2, "[]", "T.stream_url: stream_url output is not an object"},
      {2, "{}", "T.stream_url: stream_url output has no url"},
      {2, "{\"url\":\"\"}", "T.stream_url: stream_url output has no url"},
      {2, "{\"url\":\"x\",\"headers\":[]}", "T.stream_url: stream_url headers is not an object"},
      {2, "{\"url\":\"x\",\"headers\":{\"a\":1}}",
       "T.stream_url: stream_url header value is not a string"},
      {2, "{\"url\":\"x\"}\n{}", "T.stream_url: handler output is not JSON"},
      {3, "1", "T.download: download output is not an object"},
      {3, "{\"InstantURL\":5}", "T.download: download output has no InstantURL"},
      {3, "{\"InstantURL\":\"u\",\"InstantSize\":\"12\"}",
       "T.download: download InstantSize is not an integer"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(run(c.op, c.out), KELVOR_E_PROTOCOL) << c.out;
    EXPECT_EQ(err(), c.msg);
  }
}

// The APIKey value is chosen to equal the message's own prefix. That the prefix turns into ***
// shows that the secret is replaced in the finished message, not just in text taken from the
// handler.
TEST_F(OutputChecks, ShapeMessagesAreScrubbed) {
  EXPECT_EQ(run(0, "[]", "{\"RuntimeType\":\"T\",\"APIKey\":\"T.validate\"}"), KELVOR_E_PROTOCOL);
  EXPECT_EQ(err(), "***: output is not a settings object: settings must be a JSON object");
}

}  // namespace
