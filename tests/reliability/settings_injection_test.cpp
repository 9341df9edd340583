// Every settings export and kelvor_scrub with each of their allocations
// refused in turn.
#include <gtest/gtest.h>

#include "inject.h"

namespace {

using rel::oom_outcome;
using rel::parse_or_store;
using rel::plus;
using rel::scenario;

// Running out of memory while settings are read or changed comes back as this same configuration
// code, so a row has to pin the message too. The outcomes added for set and merge below differ in
// their text alone.
constexpr int32_t k_config = KELVOR_E_CONFIG;

// Setup for every row: each call gets its whole input as arguments, so no handler or route has to
// be in place first.
void nothing() {}

// A document with escapes, numbers, literals, a null, secrets and an object
// text holding a secret and one holding none.
constexpr char k_doc[] =
    "{ \"RuntimeType\" : \"JELLYFIN\", \"Name\":\"Living \\u00e9 room\\n\", \"Port\":8096,"
    " \"UseHttps\":true, \"APIKey\":\"k3y/v+lue\", \"Gone\":null,"
    " \"Config\":\"{\\\"token\\\":\\\"t0k3n-inner\\\"}\", \"Plain\":\"{\\\"a\\\":\\\"b\\\"}\" }";

// Compact (no escapes, no whitespace but blanks, no byte above 0x7F), long
// enough for members to be kept in place by normalize, with a repeated key.
constexpr char k_compact_doc[] =
    "{\"RuntimeType\":\"JELLYFIN\",\"Name\":\"Living room\",\"Port\":8096,\"UseHttps\":true,"
    "\"APIKey\":\"k3y/v+lue\",\"Gone\":null,\"Name\":\"Den\", \"Last\":\"x\"}";

TEST(SettingsInjection, EveryExport) {
  const std::vector<scenario> all = {
      {"normalize",
       nothing,
       [] { return kelvor_settings_normalize(k_doc); },
       rel::frame::opens,
       parse_or_store("normalize"),
       {}},
      {"normalize of a compact text",
       nothing,
       [] { return kelvor_settings_normalize(k_compact_doc); },
       rel::frame::opens,
       parse_or_store("normalize"),
       {}},
      {"redact of a compact text",
       nothing,
       [] { return kelvor_settings_redact(k_compact_doc); },
       rel::frame::opens,
       parse_or_store("redact"),
       {}},
      {"redact",
       nothing,
       [] { return kelvor_settings_redact(k_doc); },
       rel::frame::opens,
       parse_or_store("redact"),
       {}},
      {"count",
       nothing,
       [] { return kelvor_settings_count(k_doc); },
       rel::frame::opens,
       parse_or_store("count"),
       {}},
      {"keys",
       nothing,
       [] { return kelvor_settings_keys(k_doc); },
       rel::frame::opens,
       parse_or_store("keys"),
       {}},
      {"has",
       nothing,
       [] { return kelvor_settings_has(k_doc, "Gone"); },
       rel::frame::opens,
       parse_or_store("has"),
       {}},
      {"get",
       nothing,
       [] { return kelvor_settings_get(k_doc, "Name"); },
       rel::frame::opens,
       parse_or_store("get"),
       {}},
      {"get of a null value",
       nothing,
       [] { return kelvor_settings_get(k_doc, "Gone"); },
       rel::frame::opens,
       parse_or_store("get"),
       {}},
      {"set of a new key",
       nothing,
       [] { return kelvor_settings_set(k_doc, "New", "v"); },
       rel::frame::opens,
       plus(parse_or_store("set"), {{k_config, k_config, "set: too many keys or out of memory"}}),
       {}},
      {"set to null",
       nothing,
       [] { return kelvor_settings_set(k_doc, "Name", nullptr); },
       rel::frame::opens,
       plus(parse_or_store("set"), {{k_config, k_config, "set: too many keys or out of memory"}}),
       {}},
      {"remove",
       nothing,
       [] { return kelvor_settings_remove(k_doc, "Port"); },
       rel::frame::opens,
       parse_or_store("remove"),
       {}},
      {"merge",
       nothing,
       [] { return kelvor_settings_merge(k_doc, "{\"Port\":null,\"Extra\":\"x\\ty\",\"A\":1}"); },
       rel::frame::opens,
       plus(parse_or_store("merge base"),
            {{k_config, k_config, "merge delta: out of memory"},
             {k_config, k_config, "merge delta: too many keys or out of memory"},
             {k_config, k_config, "merge: too many keys or out of memory"}}),
       {}},
      {"scrub",
       nothing,
       [] {
         return kelvor_scrub(
             "url?k=k3y%2Fv%2Blue raw=k3y/v+lue inner=t0k3n-inner json=\"k3y/v+lue\" "
             "plain={\"a\":\"b\"}",
             k_doc);
       },
       rel::frame::opens,
       parse_or_store("scrub"),
       {}},
  };
  for (const scenario &sc : all) rel::inject_both(sc);
}

}  // namespace
