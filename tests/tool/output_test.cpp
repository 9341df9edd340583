// The kelvor tool's handling of its input and output: lost output is a
// failure, text passes through byte for byte, option values and inputs are
// checked, and the exit status tells the class of a failure.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tool_test::broken_output;
using tool_test::example;
using tool_test::run_tool;
using tool_test::run_tool_broken;
using tool_test::run_tool_on_terminal;
using tool_test::tool_run;

// Joins the arguments with a space after each, unquoted, as a label for SCOPED_TRACE: an empty
// argument shows up as two spaces in a row. The result goes into failure messages and is not run
// as a command.
std::string joined(const std::vector<std::string> &args) {
  std::string shown;
  for (const std::string &a : args) shown += a + " ";
  return shown;
}

// A temporary file holding the bytes, removed at the end of the test.
class temp_file {
 public:
  explicit temp_file(const std::string &bytes) {
    // A writable array, not a pointer to a literal, because mkstemp overwrites the six X
    // characters in place with the name it picked.
    char name[] = "/tmp/kelvor-output-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = name;
    // The stream takes over fd, so the fclose below also closes the descriptor. It flushes the
    // bytes too, which has to happen before a tool run opens the file by its path.
    std::FILE *f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ~temp_file() { std::remove(path_.c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// A temporary folder, removed with what it holds at the end of the test.
class temp_dir {
 public:
  temp_dir() {
    char name[] = "/tmp/kelvor-output-test-XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~temp_dir() {
    // The error_code overload reports a failure through ec instead of throwing, since an exception
    // leaving a destructor would end the whole test program. remove_all deletes symbolic links
    // themselves without following them, so a link to /dev/zero leaves the device alone.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A symbolic link at name (folders made as needed) to target.
  void link(const std::string &name, const std::string &target) const {
    // For "jellyfin/settings.json" this first makes path_/jellyfin, then the link inside it.
    // create_symlink takes the target first and the new name second, and the target is stored as
    // given, without a check that it exists.
    std::filesystem::path at = path_ + "/" + name;
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(target, at);
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Counts through 0 to 255 and starts again, so 4096 bytes hold each value 16 times. The result
// includes NUL, line ends and sequences that are not valid UTF-8.
std::string all_byte_values(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

TEST(Output, AnAnswerThatCannotBeWrittenIsAFailure) {
  struct row {
    std::vector<std::string> args;
    broken_output out;
    // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE and the tool lives
    // on to report it. With the default action the signal would end the process before it could
    // set status 8.
    bool sigpipe_ignored;
    // The system's text for the errno of the failed write: ENOSPC, EBADF or EPIPE. It ends the
    // message compared below.
    std::string reason;
  };
  const std::string big = all_byte_values(1 << 20);
  temp_file big_text(big);
  temp_file doc("{\"a\":1}");
  const row rows[] = {
      {{"inventory"}, broken_output::full_device, false, "No space left on device"},
      {{"conformance"}, broken_output::full_device, false, "No space left on device"},
      {{"--help"}, broken_output::full_device, false, "No space left on device"},
      {{"scrub", "-s", "{}", "some text"},
       broken_output::full_device,
       false,
       "No space left on device"},
      {{"settings", "normalize", "{\"a\":1}"}, broken_output::closed, false, "Bad file descriptor"},
      // The document is read from a file after descriptor 1 was found
      // closed: the file must not take its place as the output.
      {{"settings", "normalize", doc.path()}, broken_output::closed, false, "Bad file descriptor"},
      {{"--version"}, broken_output::closed, false, "Bad file descriptor"},
      {{"scrub", "-s", "{}", big_text.path()}, broken_output::reader_gone, true, "Broken pipe"},
      {{"inventory", "--json"}, broken_output::reader_gone, true, "Broken pipe"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(joined(c.args));
    // Whatever the command and the way its output breaks, the result must be the same: status 8
    // and exactly one line on the error stream, differing in nothing but the reason.
    tool_run r = run_tool_broken(c.args, c.out, c.sigpipe_ignored);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "kelvor: cannot write the output: " + c.reason + "\n");
  }
  // The file given as a document is left as it was.
  tool_run still = run_tool({"settings", "normalize", doc.path()});
  // open() hands out the lowest free descriptor, so with 1 closed the document itself could become
  // descriptor 1. The expected text differs from the file's because normalize gives the number 1
  // back as the string "1".
  EXPECT_EQ(still.out, "{\"a\":\"1\"}\n");
}

// The counterpart of the reader_gone rows above: nothing asks for SIGPIPE to be ignored here, so
// the tool is ended by the signal. The outcome is therefore in r.signal, and no message is
// written.
TEST(Output, SigpipeKeepsItsDefaultAction) {
  tool_run r = run_tool_broken({"inventory"}, broken_output::reader_gone);
  EXPECT_EQ(r.signal, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

TEST(Scrub, PassesEveryByteThrough) {
  // The value of APIKey is the secret that scrub looks for in the text. Each occurrence is
  // replaced by three asterisks, whatever stands around it.
  const std::string settings = "{\"APIKey\":\"abc123\"}";
  struct row {
    std::string name;
    std::string in;
    std::string out;
  };
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length; built from a plain char pointer, a string would
  // stop at its first NUL. The literal "\xff\xfe" is split from "abc123" because a hex escape
  // takes in every hex digit that follows, and would swallow the a, b, c and the digits.
  const row rows[] = {
      {"NUL bytes", "a\0b\n"s, "a\0b\n"s},
      {"secrets between NUL bytes", "x\0abc123\0\0y=abc123\0"s, "x\0***\0\0y=***\0"s},
      {"leading and trailing NUL", "\0\0abc123\0"s, "\0\0***\0"s},
      {"invalid UTF-8 around a secret",
       "\xff\xfe"
       "abc123\xc3(key=abc123\x80"s,
       "\xff\xfe***\xc3(key=***\x80"s},
      {"no line end at the end", "abc123"s, "***"s},
      {"empty", ""s, ""s},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.name);
    // Without a TEXT argument scrub reads its standard input, here c.in. Piped text gets no line
    // end added, so "abc123" must come out as "***" and empty input as empty output.
    tool_run r = run_tool({"scrub", "-s", settings}, c.in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  // A binary file with nothing to mask comes out identical.
  const std::string binary = all_byte_values(4096);
  // The byte values ascend, so "abc" is followed by "d" and the secret cannot occur in this data
  // by chance.
  tool_run same = run_tool({"scrub", "-s", settings}, binary);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, binary);

  // The same file with a secret in its middle: only the secret changes.
  std::string marked = binary.substr(0, 2000) + "abc123" + binary.substr(2000);
  // 2000 is 7 * 256 + 208, so the secret lands between the bytes 0xCF and 0xD0. Neither is ASCII,
  // which makes the text on both sides of the secret invalid as UTF-8.
  tool_run masked = run_tool({"scrub", "-s", settings}, marked);
  EXPECT_EQ(masked.out, binary.substr(0, 2000) + "***" + binary.substr(2000));

  // A TEXT argument gets the line end it cannot carry.
  tool_run arg = run_tool({"scrub", "-s", settings, "key=abc123"});
  EXPECT_EQ(arg.out, "key=***\n");
}

TEST(Dispatch, FoldersAsListPrintsThem) {
  // Each row is listed twice, once with the folder as a bare id and once with "/" in front, and
  // the two answers must be equal. The rows with an empty folder stand for the root.
  struct row {
    std::string client;
    std::string folder;  // without its leading "/"
  };
  const row rows[] = {{"alldebrid", "m294481337"},
                      {"jellyfin", "7e64e319657a9516ec78490da03edccb"},
                      {"alldebrid", ""},
                      {"jellyfin", ""}};
  for (const row &c : rows) {
    SCOPED_TRACE(c.client + " /" + c.folder);
    std::vector<std::string> base = {"list", "-s", example(c.client + "/settings.json"), "--routes",
                                     example(c.client + "/routes.json")};
    std::vector<std::string> bare = base;
    std::vector<std::string> printed = base;
    // For the root the bare form leaves out -f altogether, while the printed form passes "/". A
    // listing without -f is thus the reference for the root.
    if (!c.folder.empty()) bare.insert(bare.end(), {"-f", c.folder});
    printed.insert(printed.end(), {"-f", "/" + c.folder});
    tool_run expected = run_tool(bare);
    tool_run r = run_tool(printed);
    EXPECT_EQ(expected.status, 0) << expected.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected.out);
    // Guards the comparison above: two equally empty listings would match as well, so the answer
    // must be longer than two characters.
    EXPECT_GT(r.out.size(), 2u) << "the folder has items";
  }
  // Only one "/" is taken off.
  tool_run twice = run_tool({"list", "-s", example("alldebrid/settings.json"), "--routes",
                             example("alldebrid/routes.json"), "-f", "//m294481337"});
  // "//m294481337" loses one slash and becomes "/m294481337", which is no folder id, so the answer
  // is 4, not found.
  EXPECT_EQ(twice.status, 4);
}

TEST(Usage, NumericOptionsAreStrict) {
  struct row {
    std::string option;
    std::string value;
    std::string message;
  };
  // The upper bound is 2^64 - 1. The rows try the number just above it, which must be refused
  // rather than wrapped round to 0 or clamped.
  const std::string whole = "must be a whole number from 0 to 18446744073709551615";
  const std::string positive = "must be a number above 0";
  const std::string size = "must be a size in bytes above 0 (suffix K, M or G allowed)";
  // Many of these values would pass the C library's number parsers, which skip leading spaces and
  // accept "+1", "1e3", "inf" and "nan". The rows require the tool to be stricter. "1KB" is
  // refused although K is a valid suffix, because nothing may follow the suffix.
  const row rows[] = {
      {"--id-seed", "-1", whole},
      {"--id-seed", "18446744073709551616", whole},
      {"--id-seed", "99999999999999999999999", whole},
      {"--id-seed", " 1", whole},
      {"--id-seed", "1 ", whole},
      {"--id-seed", "+1", whole},
      {"--id-seed", "0x10", whole},
      {"--id-seed", "1e3", whole},
      {"--id-seed", "", whole},
      {"--timeout", "-1", positive},
      {"--timeout", "0", positive},
      {"--timeout", "1e3", positive},
      {"--timeout", "inf", positive},
      {"--timeout", " 5", positive},
      {"--connect-timeout", "nan", positive},
      {"--connect-timeout", "5s", positive},
      {"--max-body", "0", size},
      {"--max-body", "1.5", size},
      {"--max-body", "-5", size},
      {"--max-body", "1KB", size},
      {"--max-body", " 1K", size},
      {"--run-timeout", "0", positive},
      {"--run-timeout", "1e2", positive},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.option + " '" + c.value + "'");
    // Picks a command to carry the option: validate for the seed, conformance for its run timeout,
    // list for the rest. A new option in the rows falls to list unless it is added here.
    std::string cmd = c.option == "--id-seed"       ? "validate"
                      : c.option == "--run-timeout" ? "conformance"
                                                    : "list";
    tool_run r = cmd == "conformance" ? run_tool({cmd, c.option, c.value})
                                      : run_tool({cmd, "-s", "{}", c.option, c.value});
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 tries the start of the text and nowhere else, so this is a "starts
    // with" test. The message may go on after the checked part.
    EXPECT_EQ(r.err.rfind("kelvor: " + c.option + ": " + c.message, 0), 0u) << r.err;
  }

  // The whole range of the seed is taken, and its two ends differ.
  const std::string settings =
      "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"jellyfin.home.arpa\"}";
  std::vector<std::string> ids;
  // The last two seeds are neighbours. Going through a double would round both to 2^64 and give
  // equal output, so the second comparison below shows that all 64 bits count.
  for (const std::string seed : {"0", "18446744073709551614", "18446744073709551615"}) {
    tool_run r = run_tool({"validate", "--routes", example("jellyfin/routes.json"), "--id-seed",
                           seed, "-s", settings});
    EXPECT_EQ(r.status, 0) << r.err;
    ids.push_back(r.out);
  }
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_NE(ids[1], ids[2]);

  // The accepted side of the same options: a fraction and a whole number of seconds, and 1 as the
  // smallest size. Status 0 shows that the values are taken and the listing still succeeds.
  tool_run fractions = run_tool({"list", "-s", example("alldebrid/settings.json"), "--routes",
                                 example("alldebrid/routes.json"), "--timeout", "0.5",
                                 "--connect-timeout", "2", "--max-body", "1"});
  EXPECT_EQ(fractions.status, 0) << fractions.err;
}

TEST(Input, EveryKindIsReadWithinItsLimit) {
  // 8 * 1024 * 1024 bytes, the limit named in the settings, entry and config messages below. Route
  // tables have eight times as much, 67108864.
  const size_t limit = 8388608;
  // The two braces count towards the size, so limit - 2 spaces make a file of exactly the limit
  // and limit - 1 spaces make it one byte larger. Spaces after a JSON value are allowed, so both
  // files are valid empty objects and size alone separates them.
  temp_file at_limit("{}" + std::string(limit - 2, ' '));
  temp_file over_limit("{}" + std::string(limit - 1, ' '));

  tool_run fits = run_tool({"settings", "count", at_limit.path()});
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.out, "0\n");
  // An entry of the limit's size is taken whole (and then refused by the
  // client as having no id, not by its size).
  tool_run entry_fits =
      run_tool({"stream-url", "-s", example("jellyfin/settings.json"), "-e", at_limit.path()});
  // Status 4 comes from the client, after the entry was read and parsed. A refusal for its size
  // would have given 2, as in the rows below.
  EXPECT_EQ(entry_fits.status, 4) << entry_fits.err;

  // A fixtures folder whose settings never end.
  temp_dir zero_examples;
  // The path matches what conformance reads for the jellyfin handler under the folder given with
  // --examples, as the expected message of that row shows.
  zero_examples.link("jellyfin/settings.json", "/dev/zero");

  struct row {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  // The message names where the input came from: the path for a file, but DELTA or --config when
  // "-" takes it from standard input. The piped documents are limit + 2 bytes long.
  const row rows[] = {
      {{"settings", "count", over_limit.path()},
       "",
       "kelvor: " + over_limit.path() + ": settings larger than 8388608 bytes\n"},
      // An endless file: only the limit and one byte are read.
      {{"settings", "count", "/dev/zero"},
       "",
       "kelvor: /dev/zero: settings larger than 8388608 bytes\n"},
      {{"settings", "merge", "{}", "-"},
       "{}" + std::string(limit, ' '),
       "kelvor: DELTA: settings larger than 8388608 bytes\n"},
      {{"scrub", "-s", "/dev/zero", "text"},
       "",
       "kelvor: /dev/zero: settings larger than 8388608 bytes\n"},
      {{"validate", "-s", "/dev/zero"},
       "",
       "kelvor: /dev/zero: settings larger than 8388608 bytes\n"},
      {{"conformance", "--handler-lib", KELVOR_PROBE_HANDLER, "-s", "/dev/zero"},
       "",
       "kelvor: /dev/zero: settings larger than 8388608 bytes\n"},
      {{"conformance", "--handler", "jellyfin", "--examples", zero_examples.path()},
       "",
       "kelvor: " + zero_examples.path() +
           "/jellyfin/settings.json: settings larger than 8388608 "
           "bytes\n"},
      // Entries, configs and route tables are held to limits of their own.
      {{"stream-url", "-s", "{}", "-e", "/dev/zero"},
       "",
       "kelvor: /dev/zero: entry larger than 8388608 bytes\n"},
      {{"download", "-s", "{}", "-c", "-"},
       "{}" + std::string(limit, ' '),
       "kelvor: --config: config larger than 8388608 bytes\n"},
      {{"list", "-s", "{}", "--routes", "/dev/zero"},
       "",
       "kelvor: /dev/zero: routes larger than 67108864 bytes\n"},
      {{"conformance", "--handler", "alldebrid", "-e", "/dev/zero"},
       "",
       "kelvor: /dev/zero: entry larger than 8388608 bytes\n"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(joined(c.args));
    // An oversized input counts as one that cannot be read, hence status 2. Standard output must
    // stay empty, so the refusal comes before any part of an answer is printed.
    tool_run r = run_tool(c.args, c.input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Input, MessagesNameTheLimitTheFileAndTheRoute) {
  std::string many = "{";
  // Builds {"k0":1,"k1":1,...} up to k4999, with a comma before each key except the first. The
  // keys are distinct, so all 5000 count against the limit of 4096.
  for (int i = 0; i < 5000; ++i) many += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  many += "}";
  temp_file many_keys(many);
  // The line break is inside the text on purpose: it counts as one byte, which puts the wrong "]"
  // at byte 9 when counting from 0.
  temp_file bad_routes("{\"x\":{}\n,]");

  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string limit = "; a settings document holds at most 4096 keys (E_CONFIG)\n";
  // The offsets in the JSON messages start at 0. In [1,] the comma is byte 2, and the seven bytes
  // of {"bad": end at byte 7. Inline text is named by its option, --routes, and a file by its
  // path.
  const row rows[] = {
      {{"settings", "count", many_keys.path()},
       1,
       "kelvor: count: too many keys or out of memory" + limit},
      {{"settings", "merge", "{}", many_keys.path()},
       1,
       "kelvor: merge delta: too many keys or out of memory" + limit},
      {{"list", "-s", "{}", "--routes", "{\"bad\":"},
       2,
       "kelvor: --routes: not JSON: unexpected end of data at byte 7\n"},
      {{"list", "-s", "{}", "--routes", bad_routes.path()},
       2,
       "kelvor: " + bad_routes.path() +
           ": not JSON: unexpected character, expected a string key at byte 9\n"},
      {{"conformance", "--handler", "jellyfin", "--routes", "[1,]"},
       2,
       "kelvor: --routes: not JSON: trailing comma is not allowed at byte 2\n"},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(joined(c.args));
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }

  // With -v a request that no route answers says so, its key masked; a
  // route that answers 404 is shown as such.
  const std::string settings = example("alldebrid/settings.json");
  // The table has one route, "x", which does not match the request. The request is then answered
  // with 404, and list ends with status 4.
  tool_run none = run_tool({"list", "-v", "-s", settings, "--routes", "{\"x\":{}}"});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.err.rfind("kelvor: no route for https://api.alldebrid.com/v4.1/magnet/status?", 0),
            0u)
      << none.err;
  // The test for the start stops at the "?", and this one looks for the end of the line. What the
  // query holds between them is left open, but the key must appear masked.
  EXPECT_NE(none.err.find("apikey=*** (GET answered HTTP 404)\n"), std::string::npos) << none.err;
  // "*" matches the request, so the 404 is the route's own answer. The log must show it as a
  // normal exchange and not claim that a route is lacking.
  tool_run routed = run_tool({"list", "-v", "-s", settings, "--routes", "{\"*\":{\"code\":404}}"});
  EXPECT_EQ(routed.err.find("no route"), std::string::npos) << routed.err;
  EXPECT_NE(routed.err.find(" -> HTTP 404\n"), std::string::npos) << routed.err;
}

TEST(Settings, DocumentsAreMaskedByKeyOnATerminal) {
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  // Several rows give a secret and a plain field the same value, such as "true" for both Token and
  // Flag. Masking by value, as scrub does with text, would hide both; here the key decides, so the
  // plain field stays readable.
  const row rows[] = {
      // A secret of any length is masked, and only secrets are.
      {{"settings", "normalize", "{\"APIKey\":\"ab\"}"}, "{\"APIKey\":\"***\"}\n"},
      {{"settings", "normalize", "{\"Token\":\"true\",\"Flag\":\"true\"}"},
       "{\"Token\":\"***\",\"Flag\":\"true\"}\n"},
      {{"settings", "set", "{\"Name\":\"abcdef\"}", "Password", "abcdef"},
       "{\"Name\":\"abcdef\",\"Password\":\"***\"}\n"},
      {{"settings", "merge", "{\"Pwd\":\"x\"}", "{\"Note\":\"x\"}"},
       "{\"Pwd\":\"***\",\"Note\":\"x\"}\n"},
      {{"settings", "get", "{\"Token\":\"ab\",\"Flag\":\"ab\"}", "Token"}, "***\n"},
      {{"settings", "get", "{\"Token\":\"true\",\"Flag\":\"true\"}", "Flag"}, "true\n"},
      {{"validate", "-s", "{\"RuntimeType\":\"DEBRIDSETTINGS\",\"Secret\":\"ab\",\"Name\":\"ab\"}"},
       ""},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(joined(c.args));
    tool_run r = run_tool_on_terminal(c.args);
    // validate prints a completed document with more in it than the row gave, so its output is
    // searched for two fields instead of compared whole. Its out is empty in the row, and the
    // continue skips both the exact comparison and the status check.
    if (c.args[0] == "validate") {
      // The completed document: its secret masked, its name shown.
      EXPECT_NE(r.out.find("\"Secret\":\"***\""), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"Name\":\"ab\""), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, c.out);
  }
  // Piped, the same answers are byte for byte.
  tool_run piped = run_tool({"settings", "normalize", "{\"APIKey\":\"ab\"}"});
  // Without a terminal the secret is written out unmasked, so that another program can use the
  // document.
  EXPECT_EQ(piped.out, "{\"APIKey\":\"ab\"}\n");
}

TEST(ExitStatus, EachClassOfFailure) {
  struct row {
    std::vector<std::string> args;
    int status;
  };
  const std::string jellyfin = example("jellyfin/settings.json");
  const std::string alldebrid = example("alldebrid/settings.json");
  // The same answer can lead to different statuses: 401 and 429 give 3 and 5 from list, but 1 from
  // conformance, which reports a failed check and not the class of the error. For list, a refused
  // connection, 503 and 429 all count as temporary, while 302 and a malformed body are breaches of
  // the protocol.
  const row rows[] = {
      {{"settings", "normalize", "{}"}, 0},
      {{"validate", "-s", "{\"RuntimeType\":"}, 1},  // E_CONFIG has no class of its own
      {{"conformance", "--handler", "alldebrid", "--routes", "{\"*\":{\"code\":401}}"}, 1},
      {{"list", "--bogus"}, 2},
      {{"settings", "count", "/nonexistent.json"}, 2},
      {{"list", "-s", jellyfin, "--routes", "{\"*\":{\"code\":401}}"}, 3},
      {{"list", "-s", alldebrid, "--routes", example("alldebrid/routes.json"), "-f", "m9"}, 4},
      {{"settings", "get", "{}", "Name"}, 4},
      {{"list", "-s", jellyfin, "--routes", "{\"*\":{\"fail\":\"refused\"}}"}, 5},
      {{"list", "-s", jellyfin, "--routes", "{\"*\":{\"code\":503}}"}, 5},
      {{"list", "-s", jellyfin, "--routes", "{\"*\":{\"code\":429}}"}, 5},
      {{"list", "-s", jellyfin, "--routes", "{\"*\":{\"code\":302}}"}, 6},
      {{"list", "-s", alldebrid, "--routes", "{\"*\":{\"body\":\"not an envelope\"}}"}, 6},
      {{"download", "-s", jellyfin, "-c", "{}", "--routes", "{}"}, 7},
      {{"conformance", "--handler", "jellyfin", "--routes", "{\"*\":{\"code\":429}}"}, 1},
  };
  for (const row &c : rows) {
    SCOPED_TRACE(joined(c.args));
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
  }
  tool_run full = run_tool_broken({"settings", "normalize", "{}"}, broken_output::full_device);
  EXPECT_EQ(full.status, 8);

  // settings has answers by its status with -e, like jq.
  const row has_rows[] = {
      {{"settings", "has", "{\"a\":null}", "a", "-e"}, 0},
      {{"settings", "has", "{\"a\":null}", "b", "--exit-status"}, 1},
      {{"settings", "has", "{\"a\":null}", "b"}, 0},
  };
  for (const row &c : has_rows) {
    SCOPED_TRACE(joined(c.args));
    tool_run r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status);
    // The status alone does not tell the expected text, since the last row has status 0 and yet
    // prints false. The key, args[3], settles it: "a" is in the document and "b" is not.
    EXPECT_EQ(r.out, c.status == 0 && c.args[3] == "a" ? "true\n" : "false\n");
  }
  // A broken document is never taken for false.
  tool_run broken = run_tool({"settings", "has", "-e", "{\"a\":", "a"});
  // With -e, status 1 already means "false", so a document that cannot be parsed moves to 2.
  // Without -e there is no such clash and the same document gives 1, as the last check shows.
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind("kelvor: has: ", 0), 0u) << broken.err;
  EXPECT_EQ(run_tool({"settings", "has", "{\"a\":", "a"}).status, 1) << "without -e: its class";

  // The table is in --help.
  tool_run help = run_tool({"--help"});
  // Each entry is one whole line of the help text, leading spaces and line end included; the long
  // ones are adjacent literals joined by the compiler. A change of wording in the table has to be
  // made here too.
  for (const char *line :
       {"Exit status:\n", "  0  success\n",
        "  2  usage error, an input that cannot be read, or the library cannot be used (a handler "
        "library the tool cannot load or whose entry function gives no record)\n",
        "  3  credentials refused (E_AUTH)\n", "  4  not found (E_NOTFOUND)\n",
        "  5  temporary failure, worth retrying: network or rate limit (E_NETWORK, "
        "E_RATELIMIT)\n",
        "  6  the other side broke its contract (E_PROTOCOL)\n",
        "  7  not supported (E_NOTSUPPORTED)\n", "  8  the output could not be written\n"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

}  // namespace
