// The kelvor subcommands without a network: conformance on the bundled
// fixtures, dispatch through fixture routes, settings, scrub, inventory,
// route, and the answers to bad invocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tool_test::example;
using tool_test::lines_of;
using tool_test::run_tool;
using tool_test::run_tool_on_terminal;
using tool_test::tool_run;

// Overlapping matches count too, because each search resumes one character after the last hit:
// "aa" in "aaa" gives 2. An empty pattern would match at every position and past the last
// character, so callers pass a non-empty one.
size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// With no --handler the command runs both bundled clients and prints their reports one after the
// other, each with its own header line and verdict. The exit status covers both together.
TEST(Conformance, BundledRunsOfBothClientsPass) {
  tool_run r = run_tool({"conformance"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = lines_of(r.out);
  // ASSERT rather than EXPECT, since front() and back() on an empty vector are undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "kelvor conformance v1: JELLYFIN caps=0x33");
  EXPECT_EQ(lines.back(), "PASS: 0 failures");
  // The whole line must match, caps value included. The next checks step back from this header,
  // one line to the blank separator and two to the first report's verdict. If the header were not
  // found they would look at the end of the output instead, hence the ASSERT.
  auto second = std::find(lines.begin(), lines.end(), "kelvor conformance v1: ALLDEBRID caps=0x27");
  ASSERT_NE(second, lines.end());
  EXPECT_EQ(*(second - 1), "") << "a blank line parts the two reports";
  EXPECT_EQ(*(second - 2), "PASS: 0 failures");
  // The leading newline ties the match to the start of a line, so the word inside some check's
  // description does not count.
  EXPECT_EQ(count_of(r.out, "\nFAIL"), 0u);
  // Jellyfin has no download and its stream_url makes no request; AllDebrid
  // runs every block, the download one included.
  EXPECT_NE(r.out.find("SKIP C10  download (not declared)\n"), std::string::npos);
  EXPECT_NE(r.out.find("PASS C10  download output has a non-empty InstantURL\n"),
            std::string::npos);
  // The count runs over both reports at once, so a block newly skipped in either client shows up
  // here.
  EXPECT_EQ(count_of(r.out, "SKIP "), 2u);
}

// Three runs that must fail, each for a different reason: a transport that refuses, settings that
// lack a value, and a handler that does no real work. Failed checks give exit status 1, while bad
// invocations give 2.
TEST(Conformance, UserFixturesAndMirrors) {
  // A service that refuses every request: validate and list fail their
  // checks, and the exit status says so.
  tool_run refused =
      run_tool({"conformance", "--handler", "alldebrid", "--routes", "{\"*\":{\"code\":401}}"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("FAIL C3   validate OK with the fixture transport: {\"error\":\"user "
                             "request failed\"}\n"),
            std::string::npos)
      << refused.out;
  // The colon picks out the closing verdict. Lines for single checks read "FAIL C3" and the like,
  // with no colon after FAIL.
  EXPECT_NE(refused.out.find("\nFAIL: "), std::string::npos);

  // The user's settings in place of the bundled ones, read from standard input.
  tool_run own = run_tool({"conformance", "--handler", "jellyfin", "--settings", "-"},
                          "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"jellyfin.home.arpa\"}");
  // The document from standard input has no FullUrl, so list("") reports an error and C5 fails.
  // The bundled settings pass that check, so this failure also shows that the user's document
  // really replaced them.
  EXPECT_EQ(own.status, 1);
  EXPECT_NE(
      own.out.find(
          "FAIL C5   list(\"\") OK with the fixture transport: {\"error\":\"FullUrl is empty: "
          "validate first\"}\n"),
      std::string::npos)
      << own.out;

  // A mirror answers OK whatever it is given: both C4 lines and C6 fail.
  tool_run mirror = run_tool({"conformance", "--handler", "mirror:ios:JELLYFIN"});
  // The handler is named as mirror:PLATFORM:RUNTIME_TYPE. Its header shows the same runtime type
  // as the built-in client but another caps value, 0x23 against 0x33, which tells the two apart in
  // a report.
  EXPECT_EQ(mirror.status, 1);
  EXPECT_EQ(lines_of(mirror.out).front(), "kelvor conformance v1: JELLYFIN caps=0x23");
  EXPECT_NE(
      mirror.out.find(
          "FAIL C6   list(missing folder) => an error, never OK: "
          "[{\"name\":\"JELLYFINRuntimeConfigHandler\",\"path\":\"/JELLYFINRuntimeConfigHandler\","
          "\"folder\":true}]\n"),
      std::string::npos)
      << mirror.out;
  // Only the C4 line for "{}" is matched by its text. The other C4 line is covered by the total
  // below: two C4 failures and one C6 failure make 3.
  EXPECT_NE(mirror.out.find("FAIL C4   validate(\"{}\") => an error, never OK: validate(\"{}\") "
                            "cap=4096 io=pass-through: expected an error code (-9 to -1), got OK"),
            std::string::npos);
  EXPECT_EQ(lines_of(mirror.out).back(), "FAIL: 3 failures");
}

// Runs list, stream-url and download from settings to printed JSON, with --routes supplying the
// service's answers. The output is compared whole, so field order, spacing and the final newline
// are all part of what is fixed here.
TEST(Dispatch, BundledFixturesThroughTheRoutes) {
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  // The rows agree with each other through the fixtures: a magnet's folder path is "/m" plus its
  // id, so the download that reports id 294481338 is the magnet listed as /m294481338. A Jellyfin
  // library has no size to give and prints -1. The last row also fixes the --pretty layout, two
  // spaces per level.
  const row rows[] = {
      {{"list", "-s", example("alldebrid/settings.json"), "--routes",
        example("alldebrid/routes.json")},
       "[{\"name\":\"Big.Buck.Bunny.2008.1080p\",\"path\":\"/"
       "m294481337\",\"folder\":true,\"size\":928670754,\"title\":\"Big.Buck.Bunny.2008.1080p\"},"
       "{\"name\":\"Sintel.2010.720p\",\"path\":\"/"
       "m294481338\",\"folder\":true,\"size\":129302391,\"title\":\"Sintel.2010.720p\"}]\n"},
      {{"stream-url", "-s", example("alldebrid/settings.json"), "-e",
        example("alldebrid/entry.json"), "--routes", example("alldebrid/routes.json")},
       "{\"url\":\"https://p7q2.debrid.it/dl/4f2a9c1e8b/Big.Buck.Bunny.2008.1080p.mkv\"}\n"},
      {{"download", "-s", example("alldebrid/settings.json"), "-c",
        example("alldebrid/config.json"), "--routes", example("alldebrid/routes.json")},
       "{\"InstantURL\":\"https://k3n8.debrid.it/dl/7d1e5b2a9c/"
       "Sintel.2010.720p.mp4\",\"InstantName\":\"Sintel."
       "2010.720p.mp4\",\"InstantSize\":129241752,\"Payload\":{\"id\":294481338}}\n"},
      {{"list", "-s", example("jellyfin/settings.json"), "--routes",
        example("jellyfin/routes.json"), "--pretty"},
       "[\n  {\n    \"name\": \"Movies\",\n    \"path\": \"/7e64e319657a9516ec78490da03edccb\",\n  "
       "  \"folder\": "
       "true,\n    \"size\": -1,\n    \"title\": \"Movies\",\n    \"id\": "
       "\"7e64e319657a9516ec78490da03edccb\",\n    \"kind\": \"library\",\n    \"image\": "
       "\"http://jellyfin.home.arpa:8096/Items/7e64e319657a9516ec78490da03edccb/Images/"
       "Primary?tag=5c7e9a1b\"\n  "
       "},\n  {\n    \"name\": \"Shows\",\n    \"path\": \"/a656b907eb3a73532e40e44b968d0225\",\n  "
       "  \"folder\": "
       "true,\n    \"size\": -1,\n    \"title\": \"Shows\",\n    \"id\": "
       "\"a656b907eb3a73532e40e44b968d0225\",\n    \"kind\": \"library\",\n    \"image\": "
       "\"http://jellyfin.home.arpa:8096/Items/a656b907eb3a73532e40e44b968d0225/Images/"
       "Primary?tag=1f3b5d7a\"\n  "
       "}\n]\n"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.args[0]);
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Each failure leaves a message on standard error that ends in an error name, and the exit status
// tells the kinds apart: 2 when no transport was chosen, 1 for unusable settings, 4 for something
// not found.
TEST(Dispatch, FailuresGoToStandardError) {
  // No transport chosen: the request fails and the message says how to choose one.
  tool_run none = run_tool({"list", "-s", example("alldebrid/settings.json")});
  // The error name in the message is still E_NETWORK. A network failure after a request was really
  // sent exits with 5, so a script can tell a missing option from a service that refuses.
  EXPECT_EQ(none.status, 2) << "nothing was sent: a usage error, not a network one";
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "kelvor: ALLDEBRID.list: network: magnet/status failed; no transport was chosen: give "
            "--routes FILE "
            "or --http (E_NETWORK)\n");

  tool_run bad = run_tool({"validate", "-s", "{\"RuntimeType\":"});
  EXPECT_EQ(bad.status, 1);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The JSON
  // parser's own wording sits between this prefix and the error name and is left open.
  EXPECT_EQ(bad.err.rfind("kelvor: validate: settings: ", 0), 0u) << bad.err;
  EXPECT_NE(bad.err.find(" (E_CONFIG)\n"), std::string::npos);

  tool_run missing = run_tool({"list", "-s", example("alldebrid/settings.json"), "-f", "x",
                               "--routes", example("alldebrid/routes.json")});
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(missing.err, "kelvor: ALLDEBRID.list: not found: no such folder (E_NOTFOUND)\n");
}

// The command prints its JSON answer whether or not a record matches. "handlers" holds positions
// in the list of registered records, counted from 0.
TEST(Route, NamesTheRecordsADocumentReaches) {
  tool_run plain = run_tool({"route", "-s", "{\"RuntimeType\":\"JELLYFIN\"}"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out,
            "{\"runtime_type\":\"JELLYFIN\",\"matched\":\"JELLYFIN\",\"alias\":false,\"handlers\":["
            "2]}\n");

  // The iOS mirrors follow the four built-in records: row 15 (ONEDRIVEB)
  // lands at 19, and a record of that very name leaves the alias unused.
  tool_run mirrors =
      run_tool({"route", "--mirrors", "ios", "-s", "{\"RuntimeType\":\"ONEDRIVEB\"}"});
  EXPECT_EQ(mirrors.status, 0);
  EXPECT_EQ(mirrors.out,
            "{\"runtime_type\":\"ONEDRIVEB\",\"matched\":\"ONEDRIVEB\",\"alias\":false,"
            "\"handlers\":[19]}\n");

  // Without --mirrors only the built-in records are searched. A miss is still a full answer on
  // standard output, with a null match and an empty list, and status 1 and the message on standard
  // error come on top of it.
  tool_run none = run_tool({"route", "-s", "{\"RuntimeType\":\"ONEDRIVE\"}"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out,
            "{\"runtime_type\":\"ONEDRIVE\",\"matched\":null,\"alias\":false,\"handlers\":[]}\n");
  EXPECT_EQ(none.err, "kelvor: route: no handler registered for this RuntimeType (E_CONFIG)\n");
}

// One row per case, run as "settings" followed by the row's arguments. Status, standard output and
// standard error are all compared exactly, so a failing row must also print nothing on standard
// output.
TEST(Settings, EveryOperation) {
  struct row {
    std::vector<std::string> args;
    // Fed to the tool's standard input, which is read where an argument is "-".
    std::string input;
    int status;
    std::string out;
    std::string err;
  };
  // One secret, one plain value and one null, so the rows can show how each is treated.
  const std::string doc = "{\"APIKey\":\"abc123\",\"Name\":\"n\",\"x\":null}";
  // Numbers and booleans become strings, null stays null, and keys keep their order. A null key is
  // present: count includes it and has answers true, but get fails with 4 and says "is null"
  // rather than "is absent". set without a value stores null in place, and a null in a merge delta
  // overwrites the value instead of removing the key. Removing an absent key succeeds and changes
  // nothing.
  const row rows[] = {
      {{"normalize", "{ \"b\" : 1 , \"a\" : true }"}, "", 0, "{\"b\":\"1\",\"a\":\"true\"}\n", ""},
      {{"normalize", "-"}, "{\"b\":false}\n", 0, "{\"b\":\"false\"}\n", ""},
      {{"normalize", "--pretty", doc},
       "",
       0,
       "{\n  \"APIKey\": \"abc123\",\n  \"Name\": \"n\",\n  \"x\": null\n}\n",
       ""},
      {{"redact", doc}, "", 0, "{\"APIKey\":\"***\",\"Name\":\"n\",\"x\":null}\n", ""},
      {{"count", doc}, "", 0, "3\n", ""},
      {{"count", "[]"}, "", 1, "", "kelvor: count: settings must be a JSON object (E_CONFIG)\n"},
      {{"keys", "{}"}, "", 0, "[]\n", ""},
      {{"keys", doc}, "", 0, "[\"APIKey\",\"Name\",\"x\"]\n", ""},
      {{"has", doc, "x"}, "", 0, "true\n", ""},
      {{"has", doc, "y"}, "", 0, "false\n", ""},
      {{"get", "{\"v\":\"a\\nb\"}", "v"}, "", 0, "a\nb\n", ""},
      {{"get", doc, "x"}, "", 4, "", "kelvor: get: key 'x' is null (E_NOTFOUND)\n"},
      {{"get", doc, "y"}, "", 4, "", "kelvor: get: key 'y' is absent (E_NOTFOUND)\n"},
      {{"set", "{}", "Port", "8096"}, "", 0, "{\"Port\":\"8096\"}\n", ""},
      {{"set", "{\"Port\":\"1\",\"b\":\"2\"}", "Port"}, "", 0, "{\"Port\":null,\"b\":\"2\"}\n", ""},
      {{"remove", doc, "Name"}, "", 0, "{\"APIKey\":\"abc123\",\"x\":null}\n", ""},
      {{"remove", doc, "nope"}, "", 0, "{\"APIKey\":\"abc123\",\"Name\":\"n\",\"x\":null}\n", ""},
      {{"merge", "{\"a\":\"1\",\"b\":\"2\"}", "{\"b\":null,\"c\":\"3\"}"},
       "",
       0,
       "{\"a\":\"1\",\"b\":null,\"c\":\"3\"}\n",
       ""},
      {{"merge", "{}", "-"},
       "[1]",
       1,
       "",
       "kelvor: merge delta: settings must be a JSON object (E_CONFIG)\n"},
  };
  for (const row &c : rows) {
    std::vector<std::string> args = {"settings"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Every row has at least two arguments, the operation and a document, so both indexes exist.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    tool_run r = run_tool(args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The same commands through run_tool print the values in clear, as the normalize and get rows
// above expect, so that pipes and scripts receive usable settings. Only a terminal as output turns
// masking on.
TEST(Settings, SecretsAreMaskedOnATerminalOnly) {
  const std::string doc = "{\"APIKey\":\"abcdef\",\"Name\":\"n\"}";
  tool_run screen = run_tool_on_terminal({"settings", "normalize", doc});
  EXPECT_EQ(screen.status, 0);
  EXPECT_EQ(screen.out, "{\"APIKey\":\"***\",\"Name\":\"n\"}\n");

  // get prints a bare value with no key beside it, so the masking has to go by the key that was
  // asked for.
  tool_run value = run_tool_on_terminal({"settings", "get", doc, "APIKey"});
  EXPECT_EQ(value.out, "***\n");

  tool_run asked = run_tool_on_terminal({"settings", "normalize", "--show-secrets", doc});
  EXPECT_EQ(asked.out, "{\"APIKey\":\"abcdef\",\"Name\":\"n\"}\n");

  // Neither --routes nor --http is given, which works because Jellyfin's stream_url makes no
  // request.
  tool_run stream = run_tool_on_terminal({"stream-url", "-s", example("jellyfin/settings.json"),
                                          "-e", example("jellyfin/entry.json")});
  EXPECT_EQ(stream.status, 0);
  EXPECT_NE(stream.out.find("\"Authorization\":\"MediaBrowser Token=\\\"***\\\"\""),
            std::string::npos)
      << stream.out;
  // The whole output is searched, so a copy left in another field, such as the URL, fails the test
  // even when the header is masked.
  EXPECT_EQ(stream.out.find("4c8f0e2b9d7a4b1e8f3c6a5d2e1b0c9f"), std::string::npos);
}

// The secret is taken from the settings document and replaced wherever it occurs: "p w/x" as it
// stands and as "p%20w%2Fx". The text comes from the argument or, without one, from standard
// input.
TEST(Scrub, MasksEveryFormOfASecret) {
  const std::string settings = "{\"APIKey\":\"p w/x\"}";
  tool_run arg = run_tool({"scrub", "--settings", settings, "key=p%20w%2Fx&raw=p w/x"});
  EXPECT_EQ(arg.status, 0);
  EXPECT_EQ(arg.out, "key=***&raw=***\n");

  tool_run piped = run_tool({"scrub", "-s", settings}, "line one p w/x\nline two\n");
  EXPECT_EQ(piped.out, "line one ***\nline two\n");

  tool_run bad = run_tool({"scrub", "-s", "[]", "text"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "kelvor: scrub: settings must be a JSON object (E_CONFIG)\n");
}

TEST(Inventory, TableAndDump) {
  tool_run table = run_tool({"inventory"});
  EXPECT_EQ(table.status, 0);
  std::vector<std::string> lines = lines_of(table.out);
  // One header line and 33 entries, the same 33 that the JSON dump is counted for below. ASSERT,
  // because fixed lines are indexed next.
  ASSERT_EQ(lines.size(), 34u);
  const std::string &head = lines[0];
  EXPECT_EQ(head.rfind("runtime_type", 0), 0u);
  // Every row starts its status and note columns under the header's.
  size_t status_col = head.find("status");
  size_t note_col = head.find("note");
  EXPECT_EQ(lines[5].substr(0, status_col), "JELLYFIN" + std::string(status_col - 8, ' '));
  EXPECT_EQ(lines[5].substr(status_col, 6), "ported");
  EXPECT_EQ(lines[5].substr(note_col), "not registered on UWP");
  // One entry may stand for two rows, joined by a plus sign.
  EXPECT_EQ(lines[20].substr(head.find("row"), 5), "45+47");

  // Naming a runtime type prints the header and that entry alone. The spelling with three s is the
  // inventory's own key and must stay, since names are matched exactly.
  tool_run one = run_tool({"inventory", "DynamicAccesssor"});
  EXPECT_EQ(one.status, 0);
  ASSERT_EQ(lines_of(one.out).size(), 2u);
  EXPECT_EQ(lines_of(one.out)[1].rfind("DynamicAccesssor  ported  ", 0), 0u) << one.out;

  tool_run unknown = run_tool({"inventory", "onedrive"});
  EXPECT_EQ(unknown.status, 4);
  EXPECT_EQ(unknown.err,
            "kelvor: 'onedrive' is not in the inventory (runtime types are case-sensitive)\n");

  tool_run dump = run_tool({"inventory", "--json"});
  EXPECT_EQ(dump.status, 0);
  // Fixes the first record field by field. The prefix ends in "},{" so that it also shows a second
  // record following in the same array.
  EXPECT_EQ(
      dump.out.rfind(
          "[{\"runtime_type\":\"ALLDEBRID\",\"status\":\"ported\",\"repo\":\"brennal-tundralux-"
          "alldebrid-client\",\"row\":\"50\",\"legacy_class\":\"ALLDEBRIDRuntimeConfigHandler\","
          "\"legacy_caps\":\"LSD\",\"ios\":true,\"uwp\":true,\"note\":\"debrid; boundary "
          "zadebrid_handler == kelvor_handler shape\"},{",
          0),
      0u);
  EXPECT_EQ(count_of(dump.out, "{\"runtime_type\""), 33u);
}

// Every bad invocation exits with 2, prints nothing on standard output and writes exactly one
// line. Only the start of that line is compared, which leaves room for a hint or a system message
// after it.
TEST(Usage, BadInvocationsExitTwoWithOneLine) {
  struct row {
    std::vector<std::string> args;
    std::string err_start;
  };
  // An option that takes a document accepts inline JSON, a file path or "-", and standard input
  // can serve only one option per run. The UWP mirror row fails because JELLYFIN is not registered
  // there, as the inventory notes, while its iOS mirror exists.
  const row rows[] = {
      {{}, "kelvor: A subcommand is required (see 'kelvor --help')"},
      {{"bogus"}, "kelvor: unknown subcommand 'bogus' (see 'kelvor --help')"},
      {{"settings", "bogus"}, "kelvor: unknown subcommand 'bogus' (see 'kelvor settings --help')"},
      {{"list", "-s", "{}", "--bogus"},
       "kelvor: The following argument was not expected: --bogus (see 'kelvor list --help')"},
      {{"list"}, "kelvor: --settings is required (see 'kelvor list --help')"},
      {{"list", "-s", "/nonexistent/settings.json"},
       "kelvor: --settings: cannot read /nonexistent/settings.json: No such file"},
      {{"list", "-s", "{}", "--routes", "{}", "--http"}, "kelvor: --routes excludes --http"},
      {{"list", "-s", "{}", "--routes", "[1]"},
       "kelvor: --routes: fake io: routes must be a JSON object"},
      {{"list", "-s", "-", "--routes", "-"},
       "kelvor: --routes: standard input is already read by another option"},
      {{"list", "-s", "{}", "--timeout", "0"}, "kelvor: --timeout: must be a number above 0"},
      {{"list", "-s", "{}", "--mirrors", "android"}, "kelvor: --mirrors: android not in {ios,uwp}"},
      {{"conformance", "--settings", "{}"},
       "kelvor: --settings, --routes, --http, --entry and --config need --handler"},
      {{"conformance", "--handler", "emby"}, "kelvor: --handler must be jellyfin, alldebrid"},
      {{"conformance", "--handler", "mirror:android:JELLYFIN"},
       "kelvor: --handler: the mirror platform must be ios or uwp"},
      {{"conformance", "--handler", "mirror:uwp:JELLYFIN"},
       "kelvor: --handler: no uwp mirror has the runtime type 'JELLYFIN'"},
      {{"settings", "get", "{}"}, "kelvor: KEY is required"},
      {{"inventory", "--json", "EMBY"},
       "kelvor: --json dumps the whole table: give no RUNTIME_TYPE"},
  };
  for (const row &c : rows) {
    std::string shown;
    // The arguments are joined because the first row has none, so args[0] could not be used for
    // the trace.
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
  }
}

// Help must win over missing required options: "list" alone is a usage error, yet "list --help"
// exits with 0 and prints to standard output.
TEST(Usage, HelpAndVersion) {
  // The first element spells out its type because the loop's list type is deduced from it. The
  // nested braces after it give the compiler nothing to deduce from.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--help"},
                                               {"conformance", "--help"},
                                               {"validate", "--help"},
                                               {"list", "--help"},
                                               {"stream-url", "--help"},
                                               {"download", "--help"},
                                               {"route", "--help"},
                                               {"settings", "--help"},
                                               {"settings", "merge", "--help"},
                                               {"scrub", "--help"},
                                               {"inventory", "--help"}}) {
    SCOPED_TRACE(args[0]);
    tool_run r = run_tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: kelvor"), std::string::npos) << r.out;
  }
  tool_run v = run_tool({"--version"});
  EXPECT_EQ(v.status, 0);
  // The line is compared whole, so a change of the tool's version or ABI number has to be made
  // here too.
  EXPECT_EQ(v.out, "kelvor 1.2.0 (abi 1)\n");
}

}  // namespace
