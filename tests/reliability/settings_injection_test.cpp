// Every settings export and kelvor_scrub with each of their allocations
// refused in turn.
#include <gtest/gtest.h>

#include "inject.h"

namespace {

using rel::oom_outcome;
using rel::parse_or_store;
using rel::plus;
using rel::scenario;

constexpr int32_t kConfig = KELVOR_E_CONFIG;


void nothing() {}

// A document with escapes, numbers, literals, a null, secrets and an object
// text holding a secret and one holding none.
constexpr char kDoc[] =
    "{ \"RuntimeType\" : \"JELLYFIN\", \"Name\":\"Living \\u00e9 room\\n\", \"Port\":8096,"
    " \"UseHttps\":true, \"APIKey\":\"k3y/v+lue\", \"Gone\":null,"
    " \"Config\":\"{\\\"token\\\":\\\"t0k3n-inner\\\"}\", \"Plain\":\"{\\\"a\\\":\\\"b\\\"}\" }";

// Compact (no escapes, no whitespace but blanks, no byte above 0x7F), long
// enough for members to be kept in place by normalize, with a repeated key.
constexpr char kCompactDoc[] =
    "{\"RuntimeType\":\"JELLYFIN\",\"Name\":\"Living room\",\"Port\":8096,\"UseHttps\":true,"
    "\"APIKey\":\"k3y/v+lue\",\"Gone\":null,\"Name\":\"Den\", \"Last\":\"x\"}";

TEST(SettingsInjection, EveryExport) {
  const std::vector<scenario> all = {
      {"normalize", nothing, [] { return kelvor_settings_normalize(kDoc); }, rel::frame::opens,
       parse_or_store("normalize"), {}},
      {"normalize of a compact text", nothing, [] { return kelvor_settings_normalize(kCompactDoc); },
       rel::frame::opens, parse_or_store("normalize"), {}},
      {"redact of a compact text", nothing, [] { return kelvor_settings_redact(kCompactDoc); },
       rel::frame::opens, parse_or_store("redact"), {}},
      {"redact", nothing, [] { return kelvor_settings_redact(kDoc); }, rel::frame::opens,
       parse_or_store("redact"), {}},
      {"count", nothing, [] { return kelvor_settings_count(kDoc); }, rel::frame::opens,
       parse_or_store("count"), {}},
      {"keys", nothing, [] { return kelvor_settings_keys(kDoc); }, rel::frame::opens,
       parse_or_store("keys"), {}},
      {"has", nothing, [] { return kelvor_settings_has(kDoc, "Gone"); }, rel::frame::opens,
       parse_or_store("has"), {}},
      {"get", nothing, [] { return kelvor_settings_get(kDoc, "Name"); }, rel::frame::opens,
       parse_or_store("get"), {}},
      {"get of a null value", nothing, [] { return kelvor_settings_get(kDoc, "Gone"); },
       rel::frame::opens, parse_or_store("get"), {}},
      {"set of a new key", nothing, [] { return kelvor_settings_set(kDoc, "New", "v"); },
       rel::frame::opens,
       plus(parse_or_store("set"), {{kConfig, kConfig, "set: too many keys or out of memory"}}),
       {}},
      {"set to null", nothing, [] { return kelvor_settings_set(kDoc, "Name", nullptr); },
       rel::frame::opens,
       plus(parse_or_store("set"), {{kConfig, kConfig, "set: too many keys or out of memory"}}),
       {}},
      {"remove", nothing, [] { return kelvor_settings_remove(kDoc, "Port"); }, rel::frame::opens,
       parse_or_store("remove"), {}},
      {"merge", nothing,
       [] { return kelvor_settings_merge(kDoc, "{\"Port\":null,\"Extra\":\"x\\ty\",\"A\":1}"); },
       rel::frame::opens,
       plus(parse_or_store("merge base"),
            {{kConfig, kConfig, "merge delta: out of memory"},
             {kConfig, kConfig, "merge delta: too many keys or out of memory"},
             {kConfig, kConfig, "merge: too many keys or out of memory"}}),
       {}},
      {"scrub", nothing,
       [] {
         return kelvor_scrub(
             "url?k=k3y%2Fv%2Blue raw=k3y/v+lue inner=t0k3n-inner json=\"k3y/v+lue\" "
             "plain={\"a\":\"b\"}",
             kDoc);
       },
       rel::frame::opens, parse_or_store("scrub"), {}},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

}  // namespace
