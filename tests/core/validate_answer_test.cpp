// The validate answer when the handler adds nothing and the document already
// has its RuntimeType and ID: the canonical text the handler was given,
// whatever the request's own spelling, and a fresh write after any change.
#include <gtest/gtest.h>

#include <string>

#include "kelvor.h"
#include "scripted_handler.h"

namespace {

using test::answer;
using test::g_scripts;

using ValidateAnswer = test::one_record_test;

std::string result() { return std::string(kelvor_result(), kelvor_result_len()); }

TEST_F(ValidateAnswer, UnchangedDocumentComesBackCanonical) {
  g_scripts[0].body = answer("{}");
  const char *request =
      " { \"RuntimeType\" : \"T\", \"ID\" : \"x\", \"Port\" : 8096, \"On\" : true,"
      " \"Note\" : \"a\\u000ab\\/c\", \"Gone\" : null, \"Port\" : -1.5e3 } ";
  ASSERT_EQ(kelvor_validate(request), KELVOR_OK) << kelvor_last_error();
  const std::string canonical =
      "{\"RuntimeType\":\"T\",\"ID\":\"x\",\"Port\":\"-1.5e3\",\"On\":\"true\","
      "\"Note\":\"a\\nb/c\",\"Gone\":null}";
  EXPECT_EQ(result(), canonical);
  ASSERT_EQ(g_scripts[0].log.settings.size(), 1u);
  EXPECT_EQ(g_scripts[0].log.settings[0], canonical);  // what the handler saw
}

TEST_F(ValidateAnswer, AnyChangeIsWrittenAfresh) {
  struct row {
    const char *output;
    const char *request;
    const char *expected;
  } rows[] = {
      // A key set to the value it had still answers the same text.
      {"{\"ID\":\"x\"}", "{\"RuntimeType\":\"T\",\"ID\":\"x\"}",
       "{\"RuntimeType\":\"T\",\"ID\":\"x\"}"},
      {"{\"A\":\"1\"}", "{\"RuntimeType\":\"T\",\"ID\":\"x\"}",
       "{\"RuntimeType\":\"T\",\"ID\":\"x\",\"A\":\"1\"}"},
      {"{\"RuntimeType\":null}", "{\"RuntimeType\":\"T\",\"ID\":\"x\"}",
       "{\"RuntimeType\":\"T\",\"ID\":\"x\"}"},
      {"{}", "{\"ID\":\"x\",\"RuntimeType\":\"T\",\"ID\":\"y\"}",
       "{\"ID\":\"y\",\"RuntimeType\":\"T\"}"},
  };
  for (const row &r : rows) {
    g_scripts[0].body = answer(r.output);
    ASSERT_EQ(kelvor_validate(r.request), KELVOR_OK) << r.output << ": " << kelvor_last_error();
    EXPECT_EQ(result(), r.expected) << r.output;
  }
  // A missing ID is generated, so the text differs from what the handler saw.
  kelvor_set_id_seed(0);
  g_scripts[0].body = answer("{}");
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"T\"}"), KELVOR_OK);
  EXPECT_EQ(result(), "{\"RuntimeType\":\"T\",\"ID\":\"afcd1d7b-39a8-40e2-b465-b9a16a9e786e\"}");
}

// A document without an ID gets the new one as its last member, its other
// members written exactly as the canonical form has them; an ID that is
// there but null or empty is replaced in its place.
TEST_F(ValidateAnswer, GeneratedIdFollowsTheCanonicalText) {
  const std::string id0 = "afcd1d7b-39a8-40e2-b465-b9a16a9e786e";
  const std::string pad(40, 'p');
  struct row {
    const char *output;
    std::string request;
    std::string expected;
  } rows[] = {
      {"{}", " { \"RuntimeType\" : \"T\", \"N\" : \"a\\u0001\\\"\", \"Z\" : null, \"P\" : 8 } ",
       "{\"RuntimeType\":\"T\",\"N\":\"a\\u0001\\\"\",\"Z\":null,\"P\":\"8\",\"ID\":\"" + id0 +
           "\"}"},
      {"{}", "{\"ID\":\"\",\"RuntimeType\":\"T\"}",
       "{\"ID\":\"" + id0 + "\",\"RuntimeType\":\"T\"}"},
      {"{}", "{\"ID\":null,\"RuntimeType\":\"T\"}",
       "{\"ID\":\"" + id0 + "\",\"RuntimeType\":\"T\"}"},
      {"{\"A\":\"1\"}", "{\"RuntimeType\":\"T\"}",
       "{\"RuntimeType\":\"T\",\"A\":\"1\",\"ID\":\"" + id0 + "\"}"},
      // The same far enough from the end of the text for dispatch to read
      // the members where they stand; an ID holding only a NUL byte counts
      // as empty too.
      {"{}", "{\"ID\":\"\",\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\"}",
       "{\"ID\":\"" + id0 + "\",\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\"}"},
      {"{}", "{\"ID\":\"\\u0000\",\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\"}",
       "{\"ID\":\"" + id0 + "\",\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\"}"},
      {"{\"RuntimeType\":\"\"}", "{\"RuntimeType\":\"T\",\"ID\":\"x\",\"Pad\":\"" + pad + "\"}",
       "{\"RuntimeType\":\"T\",\"ID\":\"x\",\"Pad\":\"" + pad + "\"}"},
  };
  for (const row &r : rows) {
    kelvor_set_id_seed(0);
    g_scripts[0].body = answer(r.output);
    ASSERT_EQ(kelvor_validate(r.request.c_str()), KELVOR_OK)
        << r.request << ": " << kelvor_last_error();
    EXPECT_EQ(result(), r.expected) << r.request;
    EXPECT_EQ(static_cast<size_t>(kelvor_result_len()), r.expected.size());
  }
}

// The short ways to the answer (the canonical text itself, or with the new
// ID appended) give byte for byte what writing the completed dictionary
// afresh gives; an output that sets RuntimeType to its own value takes the
// fresh write.
TEST_F(ValidateAnswer, ShortWaysMatchTheFreshWrite) {
  const std::string pad(40, 'p');
  const std::string docs[] = {
      "{\"RuntimeType\":\"T\"}",
      " { \"RuntimeType\" : \"T\", \"Port\" : 8096, \"On\" : false, \"Z\" : null } ",
      "{\"RuntimeType\":\"T\",\"N\":\"a\\u0000b\\u001f\\\"\\\\\\/\\u00e9\\ud83d\\ude00\"}",
      "{\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\",\"Tail\":\"\\t\"}",
      "{\"RuntimeType\":\"T\",\"ID\":\"kept\",\"Pad\":\"" + pad + "\"}",
      "{\"ID\":\"\",\"RuntimeType\":\"T\",\"Pad\":\"" + pad + "\"}",
  };
  for (const std::string &doc : docs) {
    kelvor_set_id_seed(7);
    g_scripts[0].body = answer("{}");
    g_scripts[0].log = {};
    ASSERT_EQ(kelvor_validate(doc.c_str()), KELVOR_OK) << doc << ": " << kelvor_last_error();
    const std::string short_way = result();
    ASSERT_EQ(g_scripts[0].log.settings.size(), 1u);
    const std::string seen = g_scripts[0].log.settings[0];

    kelvor_set_id_seed(7);
    g_scripts[0].body = answer("{\"RuntimeType\":\"T\"}");
    ASSERT_EQ(kelvor_validate(doc.c_str()), KELVOR_OK) << doc << ": " << kelvor_last_error();
    EXPECT_EQ(short_way, result()) << doc;
    EXPECT_EQ(kelvor_result()[kelvor_result_len()], '\0');

    // The handler saw the canonical form of the request, and the answer
    // starts with it (less its closing brace when an ID was appended).
    ASSERT_EQ(kelvor_settings_normalize(doc.c_str()), KELVOR_OK);
    EXPECT_EQ(seen, result());
    if (doc.find("\"ID\"") == std::string::npos) {
      EXPECT_EQ(short_way.substr(0, seen.size() - 1), seen.substr(0, seen.size() - 1)) << doc;
    } else if (doc.find("kept") != std::string::npos) {
      EXPECT_EQ(short_way, seen);
    }
  }
}

}  // namespace
