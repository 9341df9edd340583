// Handler variants built from one source with one defect each: the lines
// and the exit status each must give, and every report format fed to the
// readers CI systems run (prove for TAP, xmllint with the junit-10 schema
// for JUnit, jq for JSON).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "tool_emulator.h"

namespace {

using tool_test::lines_of;
using tool_test::run_tool;
using tool_test::temp_with;
using tool_test::tool_run;

std::string variant(const std::string &name) {
  return std::string(KELVOR_VARIANT_DIR) + "/libkelvor_variant_" + name + ".so";
}

// How the library names the std::out_of_range a C++ handler throws: by its
// type and text where the library and the handler share one C++ runtime, as
// an exception of another runtime where the library carries its own (the
// self-contained build).
#if defined(KELVOR_LIBRARY_OWN_CXX_RUNTIME)
constexpr char k_thrown_out_of_range[] = "an exception of another C++ runtime";
#else
constexpr char k_thrown_out_of_range[] = "std::out_of_range (\"vector::at\")";
#endif

constexpr char k_settings[] =
    R"({"RuntimeType":"FTP","ServerUrl":"http://photo.home.arpa","ApiToken":"Xk/9qZ7w3LmP2vB8",)"
    R"("PhotoApiKey":"Qm4/Zt+8Lw/2xV+b6n"})";
// Forms of the two secrets no output of the tool may hold: PhotoApiKey is a
// secret by the runner's key rule only, and none of its encoded forms keeps
// 8 of its bytes in a row.
constexpr const char *k_secret_forms[] = {
    "Xk/9qZ7w3LmP2vB8", "9qZ7w3LmP2vB8", "Qm4/Zt+8Lw/2xV+b6n", "Qm4%2FZt", "Qm4%2fZt", "Qm4\\/Zt",
    "Qm4\\u002FZt", "Zt%2B8Lw",
    // ApiToken base64 inside "ana:...", JSON-escaped
    // then percent-encoded, and as hex
    "LzlxWjd3M0xtUDJ2", "Xk%5C%2F9q", "586B2F39715A", "586b2f39715a"};
constexpr char k_routes[] = R"({
 "http://photo.home.arpa/api/ping":{"code":200,"body":"{\"ok\":true}"},
 "http://photo.home.arpa/api/session":{"code":401,"posts":[{"request_body":"token=Xk/9qZ7w3LmP2vB8","code":200,"body":"{}"}]},
 "http://photo.home.arpa/api/list?folder=":{"code":200,"body":"[{\"name\":\"albums\",\"path\":\"/albums\",\"folder\":true},{\"name\":\"a.jpg\",\"path\":\"/a.jpg\",\"size\":12}]"},
 "http://photo.home.arpa/api/list?folder=albums":{"code":200,"body":"[{\"name\":\"b.jpg\",\"path\":\"/albums/b.jpg\",\"size\":-1}]"},
 "*":{"code":404,"body":"{\"error\":\"not found\"}"}})";

// Runs a shell command on a file holding text; its exit status, and what it
// printed in out.
int on_file(const std::string &text, const std::string &command, std::string *out = nullptr) {
  std::string file = temp_with(text);
  EXPECT_NE(file, "");
  std::string log = file + ".log";
  int rc = std::system((command + " " + file + " >" + log + " 2>&1").c_str());
  if (out != nullptr) {
    FILE *f = std::fopen(log.c_str(), "r");
    char buf[4096];
    size_t n;
    out->clear();
    while (f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    if (f != nullptr) std::fclose(f);
  }
  std::remove(log.c_str());
  std::remove(file.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// An ASan build of the tool would catch the crash variants' SIGSEGV itself.
std::vector<std::string> crash_env() {
  const char *asan = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") +
          (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "handle_segv=0"};
}

tool_run conformance(const std::string &name, const std::vector<std::string> &extra,
                     const char *format) {
  std::vector<std::string> args = {"conformance", "--handler-lib", variant(name), "-s",
                                   k_settings,    "--routes",      k_routes,      "-e",
                                   "{}",          "--format",      format};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_tool(args, "", crash_env());
}

// The report of one run in every format, each checked by its reader: the
// verdict they give agrees with the exit status.
void check_every_format(const std::string &name, const std::vector<std::string> &extra,
                        int status) {
  const bool green = status == 0;
  tool_run json = conformance(name, extra, "json");
  EXPECT_EQ(json.status, status) << name << " json " << json.err;
  // jq -e passes an empty document: the count itself is read.
  std::string count;
  EXPECT_EQ(on_file(json.out, "jq -r '.failures | \"\\(type) \\(. > 0)\"'", &count), 0) << json.out;
  EXPECT_EQ(count, green ? "number false\n" : "number true\n") << name << " json: " << json.out;
  EXPECT_EQ(on_file(json.out, std::string("jq -e '.result == \"") + (green ? "PASS" : "FAIL") +
                                  "\" and (.failures > 0) == " + (green ? "false" : "true") +
                                  " and (.failures >= ([.checks[] | select(.outcome == "
                                  "\"FAIL\")] | length))'"),
            0)
      << name << " json: " << json.out;

  tool_run junit = conformance(name, extra, "junit");
  EXPECT_EQ(junit.status, status) << name << " junit";
  std::string said;
  EXPECT_EQ(
      on_file(junit.out, std::string("xmllint --noout --schema ") + KELVOR_JUNIT_SCHEMA, &said), 0)
      << name << " junit: " << said << junit.out;
  std::string positive;
  on_file(junit.out, "xmllint --xpath 'string(/testsuites/@failures + /testsuites/@errors > 0)'",
          &positive);
  EXPECT_EQ(positive, green ? "false\n" : "true\n") << name << " junit: " << junit.out;

  tool_run tap = conformance(name, extra, "tap");
  EXPECT_EQ(tap.status, status) << name << " tap";
  EXPECT_EQ(tap.out.rfind("TAP version 13\n", 0), 0u) << tap.out;
  EXPECT_EQ(on_file(tap.out, "prove --exec cat", &said), green ? 0 : 1)
      << name << " prove: " << said << tap.out;
  EXPECT_EQ(said.find("Parse errors"), std::string::npos) << name << " prove: " << said;

  // node's tap-parser: the verdict, and one test point per entry of the
  // JSON report, as many failing and skipped.
  std::optional<tool_test::tap_counts> counts = tool_test::tap_parser_counts(tap.out);
  if (!counts) return;  // node or tap-parser not installed here
  std::string entries;
  on_file(json.out,
          "jq -r '\"\\(.checks | length) \\([.checks[] | select(.outcome == \"FAIL\")] | length) "
          "\\([.checks[] | select(.outcome == \"SKIP\")] | length)\"'",
          &entries);
  int total = -1, failing = -1, skipped = -1;
  ASSERT_EQ(std::sscanf(entries.c_str(), "%d %d %d", &total, &failing, &skipped), 3) << entries;
  EXPECT_EQ(counts->ok, green) << name << " tap-parser: " << tap.out;
  EXPECT_EQ(counts->count, total) << name << " tap-parser: " << tap.out;
  EXPECT_EQ(counts->plan, total) << name;
  EXPECT_EQ(counts->fail, failing) << name;
  EXPECT_EQ(counts->skip, skipped) << name;
  EXPECT_EQ(counts->todo, 0) << name;
  EXPECT_EQ(counts->pass, total - failing) << name;
}

struct variant_case {
  std::string name;
  std::vector<std::string> args;  // beyond the fixtures
  int status;
  std::vector<std::string> lines;   // lines the text report holds
  std::vector<std::string> absent;  // texts no line of it starts with
};

void PrintTo(const variant_case &c, std::ostream *os) { *os << c.name; }

// The table: one test per row, so that each stays short under an emulator.
std::vector<variant_case> variant_cases() {
  const std::string crash = "CRASH: handler terminated by signal 11 (Segmentation fault) in ";
  return {
      {"none",
       {},
       0,
       {"kelvor conformance v1: FTP caps=0x23", "PASS: 0 failures"},
       {"FAIL", "WARN"}},
      // A long error answer gives one bounded detail, never a cut report.
      {"long_error", {}, 1, {"FAIL: 1 failure"}, {"FAIL: report cut", "PASS: "}},
      // Report-shaped lines inside a handler's text stay inside its detail.
      {"report_lines",
       {},
       1,
       {"FAIL C7   list under HTTP 503 => E_NETWORK: list(\"\") cap=262144 io=HTTP 503: expected "
        "E_NETWORK, got E_PROTOCOL; output: <html>\\n<body>\\nFAIL C99  fake check\\nPASS C1   "
        "fake pass\\nPASS: 0 failures\\n</body></html>",
        "FAIL: 1 failure"},
       {"FAIL C99", "PASS C1   fake", "PASS: 0", "<html>"}},
      {"leak_percent",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_percent_lower",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_json_slash",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_json_u",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_base64",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_json_percent",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"leak_hex",
       {},
       1,
       {"FAIL C11  error output under HTTP 401 carries no secret", "FAIL: 1 failure"},
       {}},
      {"exact_fit",
       {},
       1,
       {"FAIL C13  list with cap=answer length => E_BUFFER or an answer that fits: list(\"\") "
        "cap=93 "
        "io=pass-through: expected E_BUFFER, or OK with an answer shorter than cap, got OK; "
        "output: "
        "[{\"name\":\"albums\",\"path\":\"/albums\",\"folder\":true},{\"name\":\"a.jpg\",\"path\":"
        "\"/a.jpg\",\"size\":12}]",
        "FAIL: 6 failures"},
       {}},
      // The sub-folder list crashes after every block: nothing runs again.
      {"subfolder_crash",
       {},
       1,
       {crash + "list(\"albums\") with cap 262144 after 44 checks", "FAIL: 1 failure"},
       {}},
      {"bad_type",
       {},
       1,
       {"FAIL C1   runtime_type can be registered: register: runtime_type must be 1-64 printable "
        "non-space bytes",
        "FAIL: 2 failures"},
       {}},
      {"bad_type",
       {"--new-type"},
       1,
       {"FAIL C1   runtime_type can be registered and is not a built-in type: register: "
        "runtime_type must be 1-64 printable non-space bytes",
        "FAIL: 1 failure"},
       {}},
      {"no_release", {}, 1, {"FAIL: 1 failure"}, {"PASS C15"}},
      // Printing from a constructor reaches standard error, not the report.
      {"ctor_print",
       {},
       0,
       {"kelvor conformance v1: FTP caps=0x23", "PASS: 0 failures"},
       {"variant"}},
      {"entry_print",
       {},
       0,
       {"kelvor conformance v1: FTP caps=0x23", "PASS: 0 failures"},
       {"variant"}},
      {"print_settings",
       {},
       0,
       {"kelvor conformance v1: FTP caps=0x23", "PASS: 0 failures"},
       {"validate got"}},
      {"entry_crash",
       {},
       1,
       {crash + "the entry function kelvor_handler_entry() after 0 checks", "FAIL: 1 failure"},
       {"kelvor conformance"}},
      // validate crashes: the list and stream_url blocks still run.
      {"validate_crash",
       {},
       1,
       {crash + "validate with cap 262144 after 6 checks",
        "PASS C5   list(\"\") OK with the fixture transport",
        "PASS C10  stream_url OK with the fixture transport", "SKIP C10  download (not declared)",
        "FAIL: 1 failure"},
       {}},
      {"list_hang",
       {"--call-timeout", "1"},
       1,
       {"CRASH: handler call still running after 1 s (killed) in "
        "list(\"kelvor-conformance-missing-folder\") with cap 262144 after 18 checks",
        "PASS C10  stream_url OK with the fixture transport", "FAIL: 1 failure"},
       {}},
      // --run-timeout bounds the whole run: the blocks after it are not run.
      {"list_hang",
       {"--run-timeout", "1"},
       1,
       {"CRASH: handler still running after 1 s (killed) in "
        "list(\"kelvor-conformance-missing-folder\") with cap 262144 after 18 checks",
        "FAIL C10  stream_url checks not run: the run reached its --run-timeout of 1 s",
        "FAIL C10  download checks not run: the run reached its --run-timeout of 1 s",
        "FAIL: 3 failures"},
       {"PASS C10"}},
      // The checks that run after every block (C13 on) still run for the
      // blocks before a crash.
      {"stream_crash",
       {},
       1,
       {crash + "stream_url with cap 262144 after 33 checks",
        "PASS C13  validate with cap=answer length => E_BUFFER or an answer that fits",
        "PASS C13  list with cap=answer length does not write past cap",
        "PASS C14  list(first folder) returns a valid items array", "FAIL: 1 failure"},
       {}},
      // exit() in a call ends the run like a crash, and the later blocks still run.
      {"list_exit",
       {},
       1,
       {"CRASH: handler ended the run with exit status 3 in "
        "list(\"kelvor-conformance-missing-folder\") with cap 262144 after 18 checks",
        "PASS C10  stream_url OK with the fixture transport", "FAIL: 1 failure"},
       {}},
      {"new_type",
       {},
       1,
       {"FAIL C1   runtime_type is an exact inventory string: PHOTOBOX is not in the inventory (a "
        "new service: run with --new-type)"},
       {}},
      {"new_type", {"--new-type"}, 0, {"PASS: 0 failures"}, {"FAIL", "WARN"}},
      // Claiming a built-in type is said in every run, never a failure.
      {"builtin_type",
       {},
       0,
       {"WARN C1   runtime_type JELLYFIN is a built-in type: dispatch reaches only the first "
        "record "
        "registered under it",
        "PASS: 0 failures"},
       {"FAIL"}},
      // A legacy inventory type is what a port claims: no warning.
      {"legacy_type",
       {},
       0,
       {"PASS C1   runtime_type is an exact inventory string: WebDAV", "PASS: 0 failures"},
       {"WARN", "FAIL"}},
      {"legacy_type",
       {"--new-type"},
       0,
       {"PASS C1   runtime_type can be registered and is not a built-in type: WebDAV",
        "PASS: 0 failures"},
       {"WARN", "FAIL"}},
      // A cut answer called OK fails wherever a small cap was offered.
      {"cut_ok",
       {},
       1,
       {"FAIL C9   list with cap=8 => E_BUFFER: answered OK with a cut answer: list(\"\") cap=8 "
        "io=pass-through; output: [{\"name",
        "FAIL: 4 failures"},
       {}},
      {"after_nul",
       {},
       1,
       {"FAIL C9   list wrote bytes after the answer's end (the host keeps only the text before "
        "the NUL): list(\"\") cap=262144 io=pass-through: status OK, a byte at out[51]",
        "FAIL: 1 failure"},
       {}},
      // An exception is a crash of its call: the lines before it stay, the
      // later blocks run.
      {"throw",
       {},
       1,
       {"PASS C3   validate OK with the fixture transport",
        std::string("CRASH: handler threw ") + k_thrown_out_of_range +
            " in list(\"\") with cap 262144 after 13 checks",
        "PASS C10  stream_url OK with the fixture transport", "FAIL: 1 failure"},
       {"PASS C5", "kelvor: "}},
      {"entry_throw",
       {},
       1,
       {"CRASH: handler threw std::runtime_error (\"no PHOTOBOX account configured\") in the entry "
        "function kelvor_handler_entry() after 0 checks",
        "FAIL: 1 failure"},
       {"kelvor conformance"}},
      // A correct answer larger than the first main buffer passes.
      {"large",
       {},
       0,
       {"PASS C5   list(\"\") OK with the fixture transport", "PASS: 0 failures"},
       {"FAIL"}},
      {"write_settings",
       {},
       1,
       {"FAIL C2   the handler wrote into its settings argument: list(\"\") cap=262144 "
        "io=pass-through: the settings text changed at byte 70",
        "FAIL: 1 failure"},
       {}},
      // Transport texts misused: free() stops the process in the call that
      // did it (the lines before it stay), a second io->free is a failure.
      {"libc_free",
       {},
       1,
       {"PASS C3   validate OK with the fixture transport",
        "CRASH: handler released a transport text with free() instead of io->free (the C library "
        "stopped the process) in list(\"\") with cap 262144 after 13 checks",
        "PASS C10  stream_url OK with the fixture transport", "FAIL: 1 failure"},
       {}},
      {"double_release",
       {},
       1,
       {"FAIL C15  released a transport text twice: list(\"\") cap=262144 io=pass-through: 1 time "
        "in this call",
        "FAIL: 1 failure"},
       {}},
      // Check ids compare without regard to letter case.
      {"none",
       {"--only", "c5"},
       0,
       {"PASS C5   list(\"\") OK with the fixture transport", "PASS: 0 failures"},
       {"PASS C3"}},
      {"builtin_type",
       {"--new-type"},
       0,
       {"WARN C1   runtime_type JELLYFIN is a built-in type: dispatch reaches only the first "
        "record "
        "registered under it",
        "PASS: 0 failures"},
       {}},
  };
}

class VariantRow : public ::testing::TestWithParam<variant_case> {};

TEST_P(VariantRow, GivesItsLinesInEveryFormat) {
  const variant_case &c = GetParam();
  {
    tool_run text = conformance(c.name, c.args, "text");
    EXPECT_EQ(text.status, c.status) << c.name << "\n" << text.out << text.err;
    std::vector<std::string> lines = lines_of(text.out);
    for (const std::string &want : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
          << c.name << ": no line '" << want << "' in\n"
          << text.out;
    for (const std::string &prefix : c.absent)
      for (const std::string &line : lines)
        EXPECT_NE(line.rfind(prefix, 0), 0u) << c.name << ": " << line;
    // The secret never shows, in any encoding.
    for (const char *secret : k_secret_forms)
      EXPECT_EQ(text.out.find(secret), std::string::npos) << c.name << ": " << text.out;
    check_every_format(c.name, c.args, c.status);
  }
}

// The words that run a target program in a cross build (none natively).
const char *const k_emulator_words[] = {KELVOR_TOOL_EMULATOR nullptr};

// Every row for the handler built as C and as C++; the defects only C++
// can have, as C++ alone. Under an emulator the C++ twin of a C row is
// left out: the same source and defect, checked natively, at the cost of a
// second table under the emulator.
std::vector<variant_case> in_both_languages() {
  const bool emulated = k_emulator_words[0] != nullptr;
  std::vector<variant_case> out;
  for (const variant_case &c : variant_cases()) {
    const bool cxx_only = c.name == "throw" || c.name == "entry_throw";
    if (!cxx_only) out.push_back(c);
    if (emulated && !cxx_only) continue;
    variant_case cxx = c;
    cxx.name += "_cxx";
    out.push_back(cxx);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantRow, ::testing::ValuesIn(in_both_languages()),
                         [](const ::testing::TestParamInfo<variant_case> &info) {
                           std::string name = info.param.name;
                           for (const std::string &a : info.param.args)
                             for (char ch : a)
                               if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

TEST(Variants, TheHandlersPrintingReachesStandardErrorAndTheJUnitReport) {
  tool_run json = conformance("ctor_print", {}, "json");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.front(), '{') << json.out;
  EXPECT_NE(json.err.find("variant constructor here\n"), std::string::npos) << json.err;
  tool_run junit = conformance("ctor_print", {}, "junit");
  EXPECT_NE(junit.out.find("<system-err>variant constructor here&#10;</system-err>"),
            std::string::npos)
      << junit.out;
  // What the handler prints is masked in the report by both key rules.
  tool_run printed = conformance("print_settings", {}, "junit");
  EXPECT_EQ(printed.status, 0);
  EXPECT_NE(printed.out.find("<system-err>validate got {"), std::string::npos) << printed.out;
  for (const char *secret : k_secret_forms)
    EXPECT_EQ(printed.out.find(secret), std::string::npos) << printed.out;
}

// The dispatch verbs mask a handler's error text in every form the
// conformance search finds.
TEST(Variants, DispatchMasksEveryEncodingOfTheSecret) {
  const struct {
    const char *name;
    const char *err;
  } rows[] = {
      {"leak_base64", "kelvor: FTP.list: auth: Basic YW5hOlhr*** refused (E_AUTH)\n"},
      {"leak_json_percent", "kelvor: FTP.list: auth: token *** refused (E_AUTH)\n"},
      {"leak_hex", "kelvor: FTP.list: auth: token *** refused (E_AUTH)\n"},
  };
  for (const auto &r : rows) {
    for (const std::string lang : {"", "_cxx"}) {
      tool_run run = run_tool({"list", "--handler-lib", variant(r.name + lang), "-s", k_settings,
                               "--routes", R"({"*":{"code":401}})"});
      EXPECT_EQ(run.status, 3) << r.name << lang;
      EXPECT_EQ(run.err, r.err) << r.name << lang;
    }
  }
}

TEST(Variants, LibrariesTheToolCannotUseKeepExitTwo) {
  tool_run r = conformance("null_record", {}, "text");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kelvor: --handler-lib: kelvor_handler_entry() in " + variant("null_record") +
                       " returned NULL instead of a handler record\n");
}

TEST(Variants, DispatchNamesTheSignalAndTheOperation) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"list", "--handler-lib", variant("subfolder_crash"), "-f", "/albums"},
       "kelvor: handler terminated by signal 11 (Segmentation fault) in list\n"},
      {{"route", "--handler-lib", variant("entry_crash")},
       "kelvor: handler terminated by signal 11 (Segmentation fault) in the entry function "
       "kelvor_handler_entry()\n"},
      {{"validate", "--handler-lib", variant("validate_crash"), "-s",
        R"({"RuntimeType":"FTP","KelvorConformanceUnknown":"x"})"},
       "kelvor: handler terminated by signal 11 (Segmentation fault) in validate\n"},
      // An exception is named with its type and text, never printed as the
      // tool's own message.
      {{"list", "--handler-lib", variant("throw_cxx")},
       "kelvor: handler threw std::out_of_range (\"vector::at\") in list\n"},
      {{"route", "--handler-lib", variant("entry_throw_cxx")},
       "kelvor: handler threw std::runtime_error (\"no PHOTOBOX account configured\") in the "
       "entry function kelvor_handler_entry()\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] != "validate") args.insert(args.end(), {"-s", k_settings});
    if (args[0] != "route") args.insert(args.end(), {"--routes", k_routes});
    tool_run r = run_tool(args, "", crash_env());
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "");
    // An emulated run adds the emulator's own note of the signal.
    std::string err;
    for (const std::string &line : lines_of(r.err))
      if (line.rfind("qemu: ", 0) != 0) err += line + "\n";
    EXPECT_EQ(err, c.err) << c.args[0];
  }
  // A handler that calls exit() ends the command with a message, never
  // with a status of its own.
  tool_run exited = run_tool({"list", "--handler-lib", variant("list_exit"), "-s", k_settings,
                              "--routes", k_routes, "-f", "kelvor-conformance-missing-folder"});
  EXPECT_EQ(exited.status, 1);
  EXPECT_EQ(exited.out, "");
  EXPECT_EQ(exited.err, "kelvor: handler ended the run with exit status 3 in list\n");
  // What the handler prints goes to standard error: standard output holds
  // the answer alone.
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string printed;
  } printing[] = {
      {{"list", "--handler-lib", variant("entry_print"), "-s", k_settings, "--routes", k_routes,
        "-f", "albums"},
       "[{\"name\":\"b.jpg\",\"path\":\"/albums/b.jpg\",\"size\":-1}]\n",
       "variant entry here\n"},
      {{"route", "--handler-lib", variant("entry_print"), "-s", k_settings},
       "{\"runtime_type\":\"FTP\",\"matched\":\"FTP\",\"alias\":false,\"handlers\":[0]}\n",
       "variant entry here\n"},
      {{"list", "--handler-lib", variant("ctor_print"), "-s", k_settings, "--routes", k_routes},
       "[{\"name\":\"albums\",\"path\":\"/albums\",\"folder\":true},{\"name\":\"a.jpg\","
       "\"path\":\"/a.jpg\",\"size\":12}]\n",
       "variant constructor here\n"},
  };
  for (const auto &c : printing) {
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.printed) << c.args[0];
  }
  tool_run validated = run_tool({"validate", "--handler-lib", variant("print_settings"), "-s",
                                 k_settings, "--routes", k_routes, "--id-seed", "1"});
  EXPECT_EQ(validated.status, 0) << validated.err;
  EXPECT_EQ(validated.out.rfind("{\"RuntimeType\":\"FTP\"", 0), 0u) << validated.out;
  EXPECT_EQ(validated.err.rfind("validate got {", 0), 0u) << validated.err;
  // Without a crash the answer and the status are the command's own.
  tool_run ok = run_tool({"list", "--handler-lib", variant("none"), "-s", k_settings, "--routes",
                          k_routes, "-f", "albums"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "[{\"name\":\"b.jpg\",\"path\":\"/albums/b.jpg\",\"size\":-1}]\n");
}

}  // namespace

namespace {

TEST(Variants, PartsOfTheRunAndHowItEnds) {
  // --only: the other checks write no line.
  tool_run only = conformance("leak_percent", {"--only", "C11"}, "text");
  EXPECT_EQ(only.status, 1);
  for (const std::string &line : lines_of(only.out))
    EXPECT_TRUE(line.rfind("kelvor conformance", 0) == 0 || line.rfind("PASS C11 ", 0) == 0 ||
                line.rfind("FAIL C11 ", 0) == 0 || line == "FAIL: 1 failure")
        << line;
  // --op: one block, with the header and the footer.
  tool_run op = conformance("none", {"--op", "list"}, "text");
  EXPECT_EQ(op.status, 0);
  EXPECT_EQ(op.out.find("C3 "), std::string::npos) << op.out;
  EXPECT_EQ(op.out.find("C1 "), std::string::npos) << op.out;
  EXPECT_NE(op.out.find("PASS C5   list(\"\") OK with the fixture transport\n"), std::string::npos);
  tool_run bad_op = conformance("none", {"--op", "upload"}, "text");
  EXPECT_EQ(bad_op.status, 2);
  // Filters that select no check are usage errors that name the known ids,
  // in every format: nothing is reported green.
  const std::string known =
      "known ids: C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } selecting_none[] = {
      {{"--only", "C99"}, "kelvor: --only: 'C99' is no check id (" + known + ")\n"},
      {{"--only", "C5,Cx"}, "kelvor: --only: 'Cx' is no check id (" + known + ")\n"},
      {{"--only", "C5", "--op", "validate"},
       "kelvor: --only C5 and --op validate select no check (" + known +
           "; --list-checks names them)\n"},
  };
  for (const auto &c : selecting_none) {
    for (const char *format : {"text", "json", "junit", "tap"}) {
      tool_run r = conformance("none", c.args, format);
      EXPECT_EQ(r.status, 2) << c.args[1] << " " << format;
      EXPECT_EQ(r.out, "") << c.args[1] << " " << format;
      EXPECT_EQ(r.err, c.err) << format;
    }
  }
  // --fail-fast: the first failing line ends the run.
  tool_run fast = conformance("exact_fit", {"--fail-fast"}, "text");
  EXPECT_EQ(fast.status, 1);
  std::vector<std::string> lines = lines_of(fast.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "FAIL: 1 failure") << fast.out;
  EXPECT_EQ(lines[lines.size() - 2].rfind("FAIL C13  validate with cap=answer length", 0), 0u)
      << fast.out;
  // --fail-fast after a crash: no later block runs.
  tool_run crashed = conformance("validate_crash", {"--fail-fast"}, "text");
  EXPECT_EQ(crashed.status, 1);
  EXPECT_EQ(lines_of(crashed.out).back(), "FAIL: 1 failure");
  EXPECT_EQ(crashed.out.find("C5 "), std::string::npos) << crashed.out;
  // TAP version 14 only when asked for; the test points stay the same.
  tool_run tap14 = conformance("none", {"--tap-version", "14"}, "tap");
  tool_run tap13 = conformance("none", {}, "tap");
  EXPECT_EQ(tap14.out.rfind("TAP version 14\n", 0), 0u) << tap14.out;
  EXPECT_EQ(tap14.out.substr(tap14.out.find('\n')), tap13.out.substr(tap13.out.find('\n')));
  // --no-fork gives the same report in the tool's own process.
  tool_run forked = conformance("none", {}, "text");
  tool_run in_process = conformance("none", {"--no-fork"}, "text");
  EXPECT_EQ(in_process.status, 0) << in_process.err;
  EXPECT_EQ(in_process.out, forked.out);
}

TEST(Variants, TheListOfChecks) {
  tool_run text = run_tool({"conformance", "--list-checks"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("C0   handler is not NULL\n     means: ", 0), 0u) << text.out;
  for (const char *id : {"\nC1   ", "\nC9   ", "\nC13  ", "\nC14  ", "\nC15  "})
    EXPECT_NE(text.out.find(id), std::string::npos) << id;
  tool_run json = run_tool({"conformance", "--list-checks", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(
      on_file(json.out, "jq -e 'length > 30 and all(.[]; .id and .title and .means and .fix)'"), 0)
      << json.out;
  // The same list ends the help text, and with it the man page.
  tool_run help = run_tool({"conformance", "--help"});
  EXPECT_NE(help.out.find("Checks (--list-checks):\nC0   handler is not NULL\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("gdb --args kelvor conformance --no-fork"), std::string::npos);
}

TEST(Variants, VerboseShowsRequestsAndAnswersMasked) {
  tool_run r = run_tool(
      {"conformance", "--handler-lib", variant("leak_percent"), "-s", k_settings, "--routes",
       R"({"*":{"code":401,"body":"{\"e\":\"Xk/9qZ7w3LmP2vB8\",\"k\":\"Qm4%2fZt%2b8Lw%2f2xV%2bb6n\",\"j\":\"Qm4\\/Zt+8Lw\\/2xV+b6n\"}"}})",
       "-v"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> err = lines_of(r.err);
  const std::vector<std::string> want = {
      "kelvor: GET http://photo.home.arpa/api/ping -> HTTP 401",
      "kelvor:   answer: {\"e\":\"***\",\"k\":\"***\",\"j\":\"***\"}",
      "kelvor: validate with cap 262144 -> E_AUTH: {\"error\":\"key *** refused\"}",
  };
  ASSERT_GE(err.size(), want.size()) << r.err;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(err[i], want[i]);
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "kelvor: list(\"kelvor-conformance-missing-folder\") with cap 262144 -> "
                      "E_AUTH: {\"error\":\"key *** refused\"}"),
            err.end())
      << r.err;
  for (const char *secret : k_secret_forms)
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  // A main buffer grown for a large answer: -v says which cap answered.
  tool_run large = run_tool({"conformance", "--handler-lib", variant("large"), "-s", k_settings,
                             "--routes", k_routes, "-v", "--op", "list"});
  EXPECT_EQ(large.status, 0) << large.out;
  EXPECT_NE(large.err.find("kelvor: list(\"\") with cap 262144 -> E_BUFFER: \n"), std::string::npos)
      << large.err;
  EXPECT_NE(large.err.find("kelvor: list(\"\") with cap 1048576 -> OK: [{\"name\":\"albums\""),
            std::string::npos)
      << large.err;
  // A handler's answer with the key JSON-escaped ("\/") is masked before it
  // is escaped for the line.
  tool_run slashed = run_tool({"conformance", "--handler-lib", variant("leak_json_slash"), "-s",
                               k_settings, "--routes", R"({"*":{"code":401}})", "-v"});
  EXPECT_EQ(slashed.status, 1);
  EXPECT_NE(slashed.err.find(
                "kelvor: validate with cap 262144 -> E_AUTH: {\"error\":\"key *** refused\"}\n"),
            std::string::npos)
      << slashed.err;
  for (const char *secret : k_secret_forms)
    EXPECT_EQ(slashed.err.find(secret), std::string::npos) << slashed.err;
}

}  // namespace

namespace {

// The text of a file ("" when it cannot be read).
std::string file_text(const std::string &path) {
  std::string out;
  FILE *f = std::fopen(path.c_str(), "r");
  char buf[4096];
  size_t n;
  while (f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f != nullptr) std::fclose(f);
  return out;
}

TEST(Variants, RecordedExchangesReplayWithoutTheSecret) {
  std::string dir = tool_test::temp_with("");
  std::remove(dir.c_str());
  const std::string table = dir + "-routes.json";
  const std::string settings = table + ".settings.json";
  // A conformance run, POSTs and all, recorded and then replayed from the
  // table with the placeholder settings: the same report.
  tool_run live = conformance("none", {"--record", table}, "text");
  EXPECT_EQ(live.status, 0) << live.err;
  std::string recorded = file_text(table);
  std::string recorded_settings = file_text(settings);
  EXPECT_NE(recorded.find("\"request_body\": \"token=kelvor-secret-1\""), std::string::npos)
      << recorded;
  EXPECT_NE(recorded_settings.find("\"ApiToken\": \"kelvor-secret-1\""), std::string::npos)
      << recorded_settings;
  for (const std::string &text : {recorded, recorded_settings})
    for (const char *secret : {"Xk/9qZ7w3LmP2vB8", "Xk%2F9q", "Xk\\/9q"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
  tool_run replay = run_tool({"conformance", "--handler-lib", variant("none"), "-s", settings,
                              "--routes", table, "-e", "{}"});
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.out, live.out);

  // Replayed with the real settings, the POST body is not the recorded one:
  // the request fails and -v shows what was recorded, never an empty 200.
  tool_run unmatched = run_tool(
      {"validate", "--handler-lib", variant("none"), "-s", k_settings, "--routes", table, "-v"});
  EXPECT_EQ(unmatched.status, 3) << unmatched.err;  // the handler's E_AUTH
  EXPECT_NE(unmatched.err.find("kelvor: POST http://photo.home.arpa/api/session failed: no "
                               "recorded POST matches this body (http://photo.home.arpa/api/"
                               "session; recorded: \"token=kelvor-secret-1\")\n"),
            std::string::npos)
      << unmatched.err;

  // A dispatch verb records the same way.
  tool_run list = run_tool({"list", "--handler-lib", variant("none"), "-s", k_settings, "--routes",
                            k_routes, "-f", "albums", "--record", table});
  EXPECT_EQ(list.status, 0) << list.err;
  tool_run again = run_tool({"list", "--handler-lib", variant("none"), "-s", settings, "--routes",
                             table, "-f", "albums"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, list.out);
  EXPECT_EQ(file_text(table).find("Xk/9q"), std::string::npos);

  // An answer that holds a secret in a mix of forms, as JSON writers make
  // them (one escaping "+" as \u002B, "/" as \/, percent-encoding a part).
  const std::string routes = std::string(k_routes).replace(
      std::string(k_routes).find("{\"code\":404,\"body\":\"{\\\"error\\\":\\\"not found\\\"}\"}"),
      std::string("{\"code\":404,\"body\":\"{\\\"error\\\":\\\"not found\\\"}\"}").size(),
      R"({"code":404,"body":"{\"error\":\"no folder for Qm4\\u002fZt%2B8Lw\\/2xV\\u002Bb6n\"}"})");
  tool_run missing = run_tool({"list", "--handler-lib", variant("none"), "-s", k_settings,
                               "--routes", routes, "-f", "nowhere", "--record", table});
  EXPECT_EQ(missing.status, 4) << missing.err;  // E_NOTFOUND
  const std::string mixed = file_text(table);
  EXPECT_NE(mixed.find("no folder for kelvor-secret-2"), std::string::npos) << mixed;
  for (const char *part : {"Qm4", "8Lw", "2xV", "b6n"})
    EXPECT_EQ(mixed.find(part), std::string::npos) << mixed;
  std::remove(table.c_str());
  std::remove(settings.c_str());
}

}  // namespace
