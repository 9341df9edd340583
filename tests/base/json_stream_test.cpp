// The in-place walk of an items array against yyjson's reader of the whole
// text: the same verdict, and element by element the same values (each
// written back compactly, concatenated, gives what writing the whole array
// gives).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/alloc.h"
#include "base/json_stream.h"

namespace {

using kelvor::json_items_end;

// What yyjson's default reader makes of the whole text: the verdict and,
// for an items array, the array written compactly.
struct reading {
  // Two readings agree when both the verdict and the text match; items stays empty unless end is
  // json_items_end::items, so an empty array ("[]") still differs from no array at all.
  json_items_end end;
  std::string items;
};

// No allocator is passed to yyjson, so the text comes from malloc and is released with free.
std::string written(yyjson_val *v) {
  size_t n = 0;
  char *s = yyjson_val_write(v, YYJSON_WRITE_NOFLAG, &n);
  std::string out(s, n);
  std::free(s);
  return out;
}

// A root array counts only with root_array set, while an object's member counts either way. With
// duplicate keys yyjson_obj_get gives the first, so {"items":5,"items":[2]} ends as no_items, and
// the walk has to agree.
reading whole(const std::string &text, const char *member, bool root_array) {
  yyjson_doc *doc = yyjson_read(text.data(), text.size(), YYJSON_READ_NOFLAG);
  if (doc == nullptr) return {json_items_end::not_json, ""};
  yyjson_val *root = yyjson_doc_get_root(doc);
  yyjson_val *items = nullptr;
  if (yyjson_is_arr(root) && root_array) items = root;
  if (yyjson_is_obj(root)) items = yyjson_obj_get(root, member);
  reading r{json_items_end::no_items, ""};
  if (yyjson_is_arr(items)) r = {json_items_end::items, written(items)};
  // The values live inside the document, so it is freed only after written() has copied them into
  // r.
  yyjson_doc_free(doc);
  return r;
}

// Walks a private copy, because the walk works in place and text is compared and printed
// afterwards. The copy and the allocator are declared before the walk, so they outlive it.
reading walked(const std::string &text, const char *member, bool root_array) {
  kelvor::heap_text copy(kelvor::json_text_copy(text.data(), text.size()));
  kelvor::json_block_alc alc;
  kelvor::json_items_walk walk(copy.get(), text.size(), member, root_array, alc);
  std::string items = "[";
  while (yyjson_val *v = walk.next()) {
    // A size above 1 means an element already follows the bracket: 1 and 2 give "[1", then "[1,2".
    if (items.size() > 1) items += ",";
    items += written(v);
    EXPECT_LE(walk.offset(), text.size());
  }
  items += "]";
  // The verdict is known only once the rest of the text is judged: in {"items":[1]}x the array is
  // fine but the text is not, so elements collected so far are dropped.
  json_items_end end = walk.finish();
  return {end, end == json_items_end::items ? items : ""};
}

// The members an element's object holds, as the quick scan reports them:
// "name=value" for each, a container as an empty one of its kind.
std::string member_line(yyjson_val *obj) {
  std::string out;
  size_t i, max;
  yyjson_val *key, *val;
  yyjson_obj_foreach(obj, i, max, key, val) {
    out += std::string(yyjson_get_str(key), yyjson_get_len(key)) + "=";
    out += yyjson_is_obj(val) ? "{}" : yyjson_is_arr(val) ? "[]" : written(val);
    out += ";";
  }
  return out;
}

void add_member(std::string *line, std::string_view key, const yyjson_val &val) {
  auto *v = const_cast<yyjson_val *>(&val);
  *line += std::string(key) + "=";
  // A string of the scan is not NUL-terminated: written from its length.
  if (yyjson_is_str(v))
    *line += "\"" + std::string(yyjson_get_str(v), yyjson_get_len(v)) + "\"";
  else
    *line += yyjson_is_obj(v) ? "{}" : yyjson_is_arr(v) ? "[]" : written(v);
  *line += ";";
}

// The walk by next_element: a plain element is taken as its text without
// white space outside strings (what the output stage answers with), and
// its reported members must be those yyjson reads from that text.
reading walked_quick(const std::string &text, const char *member, bool root_array,
                     int *plain = nullptr) {
  kelvor::heap_text copy(kelvor::json_text_copy(text.data(), text.size()));
  kelvor::json_block_alc alc;
  kelvor::json_items_walk walk(copy.get(), text.size(), member, root_array, alc);
  std::string items = "[";
  for (;;) {
    std::string line;
    kelvor::json_quick_element q;
    auto member = [&line](std::string_view key, const yyjson_val &val) {
      add_member(&line, key, val);
    };
    const kelvor::json_next got = walk.next_element(member, &q);
    if (got == kelvor::json_next::end) break;
    std::string one;
    if (got == kelvor::json_next::quick) {
      if (plain != nullptr) ++*plain;
      bool in_string = false;
      for (const char *c = q.begin; c != q.end; ++c) {
        if (*c == '"') in_string = !in_string;
        if (in_string || !std::strchr(" \t\r\n", *c)) one += *c;
      }
      EXPECT_EQ(q.spaced, one.size() != static_cast<size_t>(q.end - q.begin)) << one;
      yyjson_doc *d = yyjson_read(one.data(), one.size(), YYJSON_READ_NOFLAG);
      EXPECT_NE(d, nullptr) << one;
      if (d == nullptr) break;
      EXPECT_EQ(written(yyjson_doc_get_root(d)), one);
      EXPECT_EQ(line, member_line(yyjson_doc_get_root(d))) << one;
      yyjson_doc_free(d);
    } else {
      yyjson_val *v = walk.read_element();
      if (v == nullptr) break;
      one = written(v);
    }
    if (items.size() > 1) items += ",";
    items += one;
  }
  items += "]";
  json_items_end end = walk.finish();
  return {end, end == json_items_end::items ? items : ""};
}

TEST(JsonItemsWalk, JudgesEveryTextAsTheWholeReaderDoes) {
  const std::vector<std::string> texts = {
      "[]",
      " [ ] ",
      "[1,2,3]",
      "[ 1 , 2 ]\n",
      "[1,]",
      "[,1]",
      "[1 2]",
      "[1",
      "[",
      "]",
      "",
      "   ",
      "\t\r\n",
      "{}",
      "{ }",
      "{\"items\":[]}",
      "{\"items\":[1,{\"a\":[2]}]}",
      "{\"items\":{}}",
      "{\"items\":5}",
      "{\"Items\":[1]}",
      "{\"x\":1,\"items\":[true,null]}",
      "{\"items\":[1],\"items\":[2]}",
      "{\"items\":5,\"items\":[2]}",
      "{\"it\\u0065ms\":[\"k\"]}",
      "{\"items\":[1]}x",
      "{\"items\":[1]} ",
      "{\"items\":[1],}",
      "{,\"items\":[]}",
      "{\"items\" : [ 1 ] , \"z\" : {\"q\":[]} }",
      "{\"items\":[1] \"z\":2}",
      "{\"items\"[1]}",
      "{items:[1]}",
      "{\"items\":[1],\"y\":[}",
      "{\"a\":1",
      "{\"a\":}",
      "5",
      "\"s\"",
      "null",
      "true x",
      "[1]]",
      "[[1],[2]]",
      "[01]",
      "[1.]",
      "[-]",
      "[1e999]",
      "[1E2,-0,0.5e-3,18446744073709551616]",
      "[\"\\u00e9\\/\\n\",\"\\ud83d\\ude00\"]",
      "[\"\xff\"]",
      "\xef\xbb\xbf[]",
      "[truex]",
      "[nul]",
      "[{\"name\":\"a\",\"name\":\"b\"}]",
      "[1]\x01",
      "{\"items\":[]}{}",
      "[\"a\",  \"b\"  ]  ",
      // Objects the quick scan reads, and near misses it leaves to yyjson.
      "[{\"name\":\"a b\",\"path\":\"/1\",\"folder\":false,\"size\":-1,\"n\":null}]",
      "[ { \"name\" : \"a b\" ,\n\t\"x\" : [ 1 , { \"y\" : [ ] } ] } , {} ]",
      "[{\"a\":-0},{\"a\":0},{\"a\":-1},{\"a\":01},{\"a\":1.5},{\"a\":1e2},{\"a\":-}]",
      "[{\"a\":123456789012345678},{\"a\":1234567890123456789},{\"a\":-123456789012345678}]",
      "[{\"a\":18446744073709551615},{\"a\":-9223372036854775808},{\"a\":99999999999999999999}]",
      "[{\"a\":\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\"},{\"a\":\"\xc3\"},{\"a\":\"\xed\xa0\x80\"}"
      "]",
      "[{\"a\":\"\xc0\xaf\"},{\"a\":\"\xf4\x90\x80\x80\"},{\"a\":\"\xef\xbf\xbe\"},{\"a\":\"\x7f\"}"
      "]",
      "[{\"a\":\"x\ty\"}]",
      "[{\"a\":tru}]",
      "[{\"a\":true,}]",
      "[{\"a\" 1}]",
      "[{\"a\":1}",
      "[{\"a\":[1,]}]",
      "[{\"a\":{\"b\":1,}}]",
      "[{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}]",
      "{\"n\\u0061me\":1,\"items\":[{\"a\":\"\\u0041\"},{\"a\":\"b\"}]}",
      "{\"pre\":{\"x\":[1,\"y\"]},\"items\":[{\"a\":1}],\"post\":\"\\n\"}",
  };
  for (const std::string &t : texts) {
    for (bool root_array : {true, false}) {
      const reading a = whole(t, "items", root_array);
      const reading b = walked(t, "items", root_array);
      EXPECT_EQ(static_cast<int>(b.end), static_cast<int>(a.end))
          << testing::PrintToString(t) << " root_array " << root_array;
      EXPECT_EQ(b.items, a.items) << testing::PrintToString(t);
      const reading c = walked_quick(t, "items", root_array);
      EXPECT_EQ(static_cast<int>(c.end), static_cast<int>(a.end))
          << testing::PrintToString(t) << " root_array " << root_array;
      EXPECT_EQ(c.items, a.items) << testing::PrintToString(t);
    }
  }
}

// Texts near valid ones, one to three bytes inserted, dropped or changed
// (a fixed sequence, so every run tries the same texts).
TEST(JsonItemsWalk, AgreesWithTheWholeReaderOnMutatedTexts) {
  const std::string seeds[] = {
      "{\"a\":[1,{\"b\":\"c\"}],\"items\":[{\"name\":\"x\",\"n\":-1.5e3},[],\"s\\n\",null],\"z\":"
      "true}",
      "[{\"name\":\"a\",\"path\":\"/1\"} , 2 , \"\\u00e9\" , [3,[4]] ]",
      "{\"items\":[{\"name\":\"a\",\"path\":\"/"
      "1\",\"size\":-1,\"k\":[true,{\"z\":null}]},{\"name\":\"b\"}]}",
  };
  const char alphabet[] = "{}[],:\" \\0123456789.eE-+truefalsnitems\t\n";
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  int judged = 0;
  int plain = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string t = seeds[round % 3];
    for (uint64_t k = 0, edits = 1 + next(3); k < edits; ++k) {
      const size_t at = static_cast<size_t>(next(t.size() + 1));
      const char c = alphabet[next(sizeof alphabet - 1)];
      switch (next(3)) {
        case 0: t.insert(at, 1, c); break;
        case 1:
          if (at < t.size()) t.erase(at, 1);
          break;
        default:
          if (at < t.size()) t[at] = c;
          break;
      }
    }
    for (bool root_array : {true, false}) {
      const reading a = whole(t, "items", root_array);
      const reading b = walked(t, "items", root_array);
      ASSERT_EQ(static_cast<int>(b.end), static_cast<int>(a.end)) << testing::PrintToString(t);
      ASSERT_EQ(b.items, a.items) << testing::PrintToString(t);
      const reading c = walked_quick(t, "items", root_array, &plain);
      ASSERT_EQ(static_cast<int>(c.end), static_cast<int>(a.end)) << testing::PrintToString(t);
      ASSERT_EQ(c.items, a.items) << testing::PrintToString(t);
      judged += a.end == json_items_end::items ? 1 : 0;
    }
  }
  // Some mutated texts still hold an items array, so element values are compared too.
  EXPECT_GT(judged, 100);
  // and the quick scan read many of their elements.
  EXPECT_GT(plain, 1000);
}

TEST(JsonItemsWalk, ReadsLargeArraysAndKeepsNothing) {
  std::string text = "{\"Items\":[";
  // Element 1000 holds 21 numbers in "Big" where the others hold one, so a larger element turns up
  // in mid-walk.
  for (int i = 0; i < 2000; ++i)
    text += (i ? "," : "") + std::string("{\"Name\":\"n") + std::to_string(i) + "\",\"Big\":[" +
            std::string(i == 1000 ? "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20," : "") +
            "0]}";
  text += "],\"TotalRecordCount\":2000}";
  const reading a = whole(text, "Items", false);
  // Taken after the reference reading, so the difference covers only what walked() allocates and
  // must give back on return.
  const long long before = kelvor__alloc_live();
  const reading b = walked(text, "Items", false);
  EXPECT_EQ(kelvor__alloc_live(), before);
  EXPECT_EQ(static_cast<int>(b.end), static_cast<int>(json_items_end::items));
  EXPECT_EQ(b.items, a.items);
}

TEST(JsonItemsWalk, ReportsMemoryRunningOut) {
  const std::string text = "{\"items\":[1,2]}";
  kelvor::heap_text copy(kelvor::json_text_copy(text.data(), text.size()));
  kelvor::json_block_alc alc;
  // Set after the copy is made, so that the failure falls on the walk and not on its input.
  kelvor__set_alloc_hook([] { return 1; });
  kelvor::json_items_walk walk(copy.get(), text.size(), "items", true, alc);
  // A null from next() means the end or a failure alike; finish() tells which. EXPECT, unlike
  // ASSERT, goes on after a mismatch, so the hook is still removed below.
  EXPECT_EQ(walk.next(), nullptr);
  const json_items_end end = walk.finish();
  kelvor__set_alloc_hook(nullptr);
  EXPECT_EQ(static_cast<int>(end), static_cast<int>(json_items_end::out_of_memory));
}

}  // namespace
