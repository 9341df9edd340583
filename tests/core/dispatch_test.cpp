/*
 * Drives the exported calls (validate, list, stream_url, download) against handlers whose answers
 * the tests script, and checks status, last error text and result together. A record made with
 * make_record<N> runs the body in g_scripts[N], which also logs the capacity, settings and
 * argument of its calls. A test registers its records, sets a body, makes a call and then reads
 * the outcome. The registry, the scripts and the installed transport are shared by the whole
 * process, so tests start from a reset.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <string>

#include "kelvor.h"
#include "scripted_handler.h"

namespace {

using test::answer;
using test::g_scripts;

// Resets on both sides of a test: before it, so that records or scripts from elsewhere cannot
// answer, and after it, so that its own do not stay behind for the next one.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor_reset();
    test::reset_scripts();
  }
  void TearDown() override {
    kelvor_reset();
    test::reset_scripts();
  }
};

// Copies the message into a string, so that EXPECT_EQ compares text; on two char pointers it would
// compare addresses.
std::string err() { return kelvor_last_error(); }

TEST_F(Dispatch, SettingsAndRuntimeTypeMessages) {
  EXPECT_EQ(kelvor_validate(nullptr), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "validate: settings: settings are NULL");
  EXPECT_EQ(kelvor_list("[]", ""), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "list: settings: settings must be a JSON object");
  // A null RuntimeType and an empty one (next call) give the same message as a missing one, which
  // differs from that for settings that are no object.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":null}", ""), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "list: settings have no RuntimeType");
  EXPECT_EQ(kelvor_stream_url("{\"RuntimeType\":\"\"}", "{}"), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "stream_url: settings have no RuntimeType");
  // 65 bytes is one past the limit of 64, and the length is refused before any search for a
  // record.
  std::string long_rt = "{\"RuntimeType\":\"" + std::string(65, 'A') + "\"}";
  EXPECT_EQ(kelvor_download(long_rt.c_str(), "{}"), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "download: RuntimeType longer than 64 bytes");
  EXPECT_EQ(kelvor_result_len(), 0);
}

TEST_F(Dispatch, NoRecordComesBeforeTheEmptyArgument) {
  // Both the record and the entry are missing here; the error must name the record.
  EXPECT_EQ(kelvor_stream_url("{\"RuntimeType\":\"NOPE\"}", ""), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "stream_url: no handler registered for RuntimeType 'NOPE'");

  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  EXPECT_EQ(kelvor_stream_url("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "stream_url: entry JSON is empty");
  // A null argument is reported as empty, just like "" above. A list call, by contrast, accepts
  // both.
  EXPECT_EQ(kelvor_download("{\"RuntimeType\":\"T\"}", nullptr), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "download: config JSON is empty");

  // The whole value is the runtime type: a NUL after "T" is not "T", and it
  // counts towards the 64 bytes.
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"T\\u0000x\"}"), KELVOR_E_CONFIG);
  // The message shows only the part of the name before the NUL, although the whole name was
  // compared.
  EXPECT_EQ(err(), "validate: no handler registered for RuntimeType 'T'");
  // The escape decodes to a single byte, so the name is 1 + 1 + 63 = 65 bytes long. Counting up to
  // the NUL would give 1 and let it through.
  std::string nul_long = "{\"RuntimeType\":\"T\\u0000" + std::string(63, 'x') + "\"}";
  EXPECT_EQ(kelvor_validate(nul_long.c_str()), KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "validate: RuntimeType longer than 64 bytes");
  // None of the refusals above may have reached the handler.
  EXPECT_TRUE(g_scripts[0].log.caps.empty());
}

TEST_F(Dispatch, HandlerSeesCanonicalSettingsAndArguments) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  g_scripts[0].body = answer("[]");
  ASSERT_EQ(kelvor_list("{ \"RuntimeType\" : \"T\", \"Port\": 8096 }", nullptr), KELVOR_OK);
  EXPECT_STREQ(kelvor_result(), "[]");
  ASSERT_EQ(g_scripts[0].log.caps.size(), 1u);
  EXPECT_EQ(g_scripts[0].log.caps[0], 65536);
  // Canonical text has no spaces between tokens, keeps the key order and turns the number 8096
  // into the string "8096".
  EXPECT_EQ(g_scripts[0].log.settings[0], "{\"RuntimeType\":\"T\",\"Port\":\"8096\"}");
  // The null argument of the call reaches the handler as an empty string.
  EXPECT_EQ(g_scripts[0].log.args[0], "");
}

TEST_F(Dispatch, AliasServesOnedriveb) {
  kelvor_handler h = test::make_record<0>("ONEDRIVE");
  kelvor_register(&h);
  g_scripts[0].body = answer("{\"error\":\"nope\"}", KELVOR_E_AUTH);
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"ONEDRIVEB\"}", ""), KELVOR_E_AUTH);
  // Once a record has been chosen, messages carry the record's name; the selection messages, as at
  // the end of this test, quote the name in the document.
  EXPECT_EQ(err(), "ONEDRIVE.list: auth: nope");
  // An emptied RuntimeType comes back as the document's own name, not the
  // record's.
  g_scripts[0].body = answer("{\"RuntimeType\":null}");
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"ONEDRIVEB\",\"ID\":\"i\"}"), KELVOR_OK);
  EXPECT_STREQ(kelvor_result(), "{\"RuntimeType\":\"ONEDRIVEB\",\"ID\":\"i\"}");
  kelvor_handler v_only{
      "ONEDRIVE", KELVOR_CAP_VALIDATE, test::scripted_validate<1>, nullptr, nullptr, nullptr};
  // The first record must go, because it can list and would otherwise serve the call below.
  kelvor_reset();
  kelvor_register(&v_only);
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"ONEDRIVEB\"}", ""), KELVOR_E_NOTSUPPORTED);
  EXPECT_EQ(err(), "list: no handler for RuntimeType 'ONEDRIVEB' supports list");
}

TEST_F(Dispatch, DecliningRecordPassesToTheNext) {
  // Records sharing a runtime type are tried in the order of registration, so a is asked before b.
  kelvor_handler a = test::make_record<0>("T"), b = test::make_record<1>("T");
  kelvor_register(&a);
  kelvor_register(&b);
  g_scripts[0].body = [](const char *, const char *, char *out, int32_t) -> int32_t {
    out[0] = 'x';  // a fresh buffer must reach the next record
    return KELVOR_E_NOTSUPPORTED;
  };
  // Any byte left over from the first record makes this one fail with E_PROTOCOL, so an OK proves
  // that the buffer arrived zeroed.
  g_scripts[1].body = [](const char *, const char *, char *out, int32_t cap) -> int32_t {
    for (int32_t i = 0; i < cap; ++i)
      if (out[i] != 0) return KELVOR_E_PROTOCOL;
    // 12 is the 11 characters of the text plus its NUL.
    std::memcpy(out, "{\"url\":\"u\"}", 12);
    return KELVOR_OK;
  };
  ASSERT_EQ(kelvor_stream_url("{\"RuntimeType\":\"T\"}", "{}"), KELVOR_OK) << err();
  EXPECT_STREQ(kelvor_result(), "{\"url\":\"u\"}");
}

TEST_F(Dispatch, BufferGrowthAndItsLimit) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  g_scripts[0].body = [](const char *, const char *, char *, int32_t) -> int32_t {
    return KELVOR_E_BUFFER;
  };
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_BUFFER);
  // The capacity grows fourfold on each E_BUFFER until one at or above 8388608 has been tried.
  // 4194304 is still below that, so the last offer is 16777216, larger than the number in the
  // message.
  EXPECT_EQ(err(), "T.list: output larger than 8388608 bytes");
  EXPECT_EQ(g_scripts[0].log.caps,
            (std::vector<int32_t>{65536, 262144, 1048576, 4194304, 16777216}));

  // OK without a NUL in the buffer counts as E_BUFFER.
  test::reset_scripts();
  g_scripts[0].body = [](const char *, const char *, char *out, int32_t cap) -> int32_t {
    // Only the first offer is filled without a NUL; the retry with 262144 bytes gets a proper
    // answer.
    if (cap == 65536) {
      std::memset(out, 'a', cap);
      return KELVOR_OK;
    }
    std::memcpy(out, "[]", 3);
    return KELVOR_OK;
  };
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK);
  EXPECT_EQ(g_scripts[0].log.caps, (std::vector<int32_t>{65536, 262144}));

  // A NUL in the very last byte of the buffer is inside it: no growth.
  test::reset_scripts();
  g_scripts[0].body = [](const char *, const char *, char *out, int32_t cap) -> int32_t {
    // The last byte is left alone and is NUL only because the buffer arrives zeroed. The text is
    // thus cap - 1 bytes long, and the stored result is its canonical form, "[]".
    std::memset(out, ' ', cap - 1);
    out[0] = '[';
    out[cap - 2] = ']';
    return KELVOR_OK;
  };
  ASSERT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK) << err();
  EXPECT_STREQ(kelvor_result(), "[]");
  EXPECT_EQ(g_scripts[0].log.caps, (std::vector<int32_t>{65536}));
}

// Any of the 64 bytes after the buffer counts, and the guard is checked
// before the code: an overrun with E_BUFFER or E_NOTSUPPORTED is not retried
// or passed on.
TEST_F(Dispatch, GuardRegionOverrun) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  // Offsets count from the end of the buffer: 0 is the first guard byte and 63 the last.
  struct {
    int32_t offset, code;
  } cases[] = {{0, KELVOR_OK}, {63, KELVOR_OK}, {0, KELVOR_E_BUFFER}, {5, KELVOR_E_NOTSUPPORTED}};
  for (auto &c : cases) {
    test::reset_scripts();
    g_scripts[0].body = [c](const char *, const char *, char *out, int32_t cap) -> int32_t {
      std::memcpy(out, "[]", 3);
      // Flipping a bit changes the byte whatever the guard holds, while a fixed value could happen
      // to match it and go unseen.
      out[cap + c.offset] = static_cast<char>(out[cap + c.offset] ^ 1);
      return c.code;
    };
    EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_PROTOCOL) << c.offset;
    EXPECT_EQ(err(), "T.list: handler wrote past its buffer (cap 65536)");
    EXPECT_EQ(kelvor_result_len(), 0);
    // A single logged capacity shows that the E_BUFFER case was not retried with a larger buffer.
    EXPECT_EQ(g_scripts[0].log.caps.size(), 1u);
  }
}

TEST_F(Dispatch, HandlerCodes) {
  kelvor_handler h = test::make_record<0>("X");
  kelvor_register(&h);
  // The error text is quoted only when the output is an object whose "error" is a string; a
  // number, an array or text that is not JSON leaves just the wording of the code. Of two "error"
  // members the first counts, giving "w" and not "z". Codes outside the defined set, 1 and -10
  // here, become E_PROTOCOL.
  struct {
    int32_t code;
    const char *out;
    int32_t status;
    const char *message;
  } cases[] = {
      {KELVOR_E_AUTH, "{\"error\":\"T\"}", KELVOR_E_AUTH, "X.list: auth: T"},
      {KELVOR_E_AUTH, "", KELVOR_E_AUTH, "X.list: auth"},
      {KELVOR_E_NOTFOUND, "{\"error\":5}", KELVOR_E_NOTFOUND, "X.list: not found"},
      {KELVOR_E_NETWORK, "not json", KELVOR_E_NETWORK, "X.list: network"},
      {KELVOR_E_WRITE, "{\"a\":1,\"error\":\"w\",\"error\":\"z\"}", KELVOR_E_WRITE,
       "X.list: write refused: w"},
      {KELVOR_E_CONFIG, "[\"error\"]", KELVOR_E_CONFIG, "X.list: config"},
      {1, "", KELVOR_E_PROTOCOL, "X.list: handler returned an undefined code 1"},
      {-10, "", KELVOR_E_PROTOCOL, "X.list: handler returned an undefined code -10"},
  };
  for (auto &c : cases) {
    g_scripts[0].body = answer(c.out, c.code);
    EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"X\"}", ""), c.status) << c.message;
    EXPECT_EQ(err(), c.message);
    EXPECT_EQ(kelvor_result_len(), 0);
  }
}

TEST_F(Dispatch, ValidateOnlyRecordAskedToList) {
  ASSERT_EQ(kelvor_register_builtin(), KELVOR_OK);
  // The type is registered but cannot list, so the code is E_NOTSUPPORTED and not the E_CONFIG of
  // an unknown type.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"DEBRIDSETTINGS\"}", ""), KELVOR_E_NOTSUPPORTED);
  EXPECT_EQ(err(), "list: no handler for RuntimeType 'DEBRIDSETTINGS' supports list");
  // The document has no ID, so validate makes one; a fixed seed makes it predictable. Without the
  // seed the expected text below would differ on each run.
  kelvor_set_id_seed(0);
  ASSERT_EQ(kelvor_validate("{\"RuntimeType\":\"DEBRIDSETTINGS\",\"APIKey\":\"k\"}"), KELVOR_OK);
  EXPECT_STREQ(kelvor_result(),
               "{\"RuntimeType\":\"DEBRIDSETTINGS\",\"APIKey\":\"k\",\"ID\":\"afcd1d7b-39a8-40e2-"
               "b465-b9a16a9e786e\"}");
}

TEST_F(Dispatch, SecretsAreScrubbedFromMessages) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  // The password is "a/b", but the message holds it percent-encoded as a%2Fb; that form must be
  // replaced too.
  g_scripts[0].body = answer("{\"error\":\"bad key sk-12345 at a%2Fb\"}", KELVOR_E_AUTH);
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\",\"APIKey\":\"sk-12345\",\"Password\":\"a/b\"}", ""),
            KELVOR_E_AUTH);
  EXPECT_EQ(err(), "T.list: auth: bad key *** at ***");

  // A runtime type that is itself a secret value is scrubbed from the
  // selection messages.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"hunter22\",\"Token\":\"hunter22\"}", ""),
            KELVOR_E_CONFIG);
  EXPECT_EQ(err(), "list: no handler registered for RuntimeType '***'");
}

// The handler's error text is scrubbed before it is cut to 511 bytes, so a
// secret that stands across the cut leaves no part of itself behind.
TEST_F(Dispatch, SecretAcrossTheErrorTextCut) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  const std::string secret = "SECRETVALUE-0123456789";
  // The secret is 22 bytes long and starts at 500, so cutting at 511 first would leave its first
  // 11 bytes in the message. Scrubbed first, the text is 500 + 3 + 4 = 507 bytes, which fits
  // whole, "tail" included.
  std::string text = std::string(500, 'p') + secret + "tail";
  g_scripts[0].body = answer("{\"error\":\"" + text + "\"}", KELVOR_E_AUTH);
  std::string settings = "{\"RuntimeType\":\"T\",\"APIKey\":\"" + secret + "\"}";
  EXPECT_EQ(kelvor_list(settings.c_str(), ""), KELVOR_E_AUTH);
  EXPECT_EQ(err(), "T.list: auth: " + std::string(500, 'p') + "***tail");
  EXPECT_EQ(err().find("SECRET"), std::string::npos);

  // Without secrets the text is cut at 511 bytes.
  std::string plain = "{\"RuntimeType\":\"T\"}";
  EXPECT_EQ(kelvor_list(plain.c_str(), ""), KELVOR_E_AUTH);
  // These settings hold no secret value, so nothing is replaced and the first 11 bytes of the same
  // word stay in the text.
  EXPECT_EQ(err(), "T.list: auth: " + text.substr(0, 511));
}

// A handler's error text reaches kelvor_last_error() on one line: control
// bytes are written visibly, like the conformance report's escaping.
TEST_F(Dispatch, HandlerErrorTextOnOneLine) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  g_scripts[0].body = answer(
      "{\"error\":\"line one\\nline two\\r\\u0001 key=QWxhZGRpbjpzZWNyZXQ=\"}", KELVOR_E_AUTH);
  // The key base64-encoded inside an HTTP Basic credential is scrubbed too.
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\",\"APIKey\":\"n:secret\"}", ""), KELVOR_E_AUTH);
  // The doubled backslashes stand for visible characters: a newline comes out as a backslash and
  // an n, byte 1 as the four characters \x01.
  EXPECT_EQ(err(), "T.list: auth: line one\\nline two\\r\\x01 key=QWxhZGRp***");
}

// An exception that escapes a handler never crosses the C interface: it is
// a protocol failure that names its type and text.
int32_t throws_out_of_range(const kelvor_io *, const char *, const char *, char *, int32_t) {
  throw std::out_of_range("vector::at");
}
// An int carries no text, so the message can give only its type.
int32_t throws_int(const kelvor_io *, const char *, const char *, char *, int32_t) { throw 7; }

TEST_F(Dispatch, HandlerExceptionIsAProtocolFailure) {
  const struct {
    kelvor_op_fn fn;
    const char *err;
  } rows[] = {
      {throws_out_of_range, "T.list: handler threw std::out_of_range (\"vector::at\")"},
      {throws_int, "T.list: handler threw int"},
  };
  for (const auto &r : rows) {
    // Drops the record of the previous row, which has the same name and would be tried first.
    kelvor_reset();
    kelvor_handler h{"T", KELVOR_CAP_LIST, nullptr, r.fn, nullptr, nullptr};
    ASSERT_EQ(kelvor_register(&h), KELVOR_OK);
    EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_PROTOCOL);
    EXPECT_EQ(err(), r.err);
    EXPECT_STREQ(kelvor_result(), "");
  }
}

// The transport pointer that io_probe was last given, kept so that the test can compare it after
// the call returns.
const kelvor_io *g_seen_io = nullptr;
// Turns what the transport did into a status the test can read: a failing get is passed on with
// its error text, while a missing transport or a missing get yields "{}" and OK.
int32_t io_probe(const kelvor_io *io, const char *, char *out, int32_t) {
  g_seen_io = io;
  if (io != nullptr && io->get != nullptr) {
    char *body = nullptr, *e = nullptr;
    // 77 is a marker: if it is still there after a failed get, status was not written and the
    // probe returns E_NETWORK; if it changed, E_PROTOCOL.
    int64_t status = 77;
    int32_t r = io->get(io->ctx, "http://x/", &body, &status, &e);
    if (r != 0) {
      std::string msg = "{\"error\":\"" + std::string(e ? e : "") + "\"}";
      std::memcpy(out, msg.c_str(), msg.size() + 1);
      // The text was copied into msg above, so it can be released here, through the same transport
      // that supplied it.
      if (e) io->free(io->ctx, e);
      return status == 77 ? KELVOR_E_NETWORK : KELVOR_E_PROTOCOL;
    }
  }
  std::memcpy(out, "{}", 3);
  return KELVOR_OK;
}

TEST_F(Dispatch, TransportReadOncePerCallAndNullTransport) {
  kelvor_handler h{"IO", KELVOR_CAP_VALIDATE, io_probe, nullptr, nullptr, nullptr};
  kelvor_register(&h);
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"IO\"}"), KELVOR_E_NETWORK);
  EXPECT_EQ(err(), "IO.validate: network: no transport installed (kelvor_set_io)");
  // With no transport installed the handler still gets a usable pointer, whose get fails with the
  // message above.
  ASSERT_NE(g_seen_io, nullptr);

  // With its get null, the probe skips the fetch and succeeds, which leaves the pointer comparison
  // as the point of interest.
  kelvor_io mine{nullptr, nullptr, nullptr, nullptr};
  kelvor_set_io(&mine);
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"IO\",\"ID\":\"x\"}"), KELVOR_OK);
  EXPECT_EQ(g_seen_io, &mine);
  // Null uninstalls the transport, and the refusing one is back.
  kelvor_set_io(nullptr);
  EXPECT_EQ(kelvor_validate("{\"RuntimeType\":\"IO\"}"), KELVOR_E_NETWORK);
  EXPECT_NE(g_seen_io, &mine);
}

TEST_F(Dispatch, ResultOfEarlierCallSurvivesOneFailingCall) {
  kelvor_handler h = test::make_record<0>("T");
  kelvor_register(&h);
  g_scripts[0].body = answer("[{\"name\":\"a\",\"path\":\"/a\"}]");
  ASSERT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK);
  // Static storage lets the lambda further down use both variables with an empty capture list.
  static const char *a = nullptr;
  a = kelvor_result();
  static std::string copy;
  copy = a;
  // Fails for want of a RuntimeType. The pointer taken before must stay readable, while the
  // current result becomes empty.
  EXPECT_EQ(kelvor_list("{}", ""), KELVOR_E_CONFIG);
  EXPECT_EQ(std::string(a), copy);
  EXPECT_STREQ(kelvor_result(), "");
  EXPECT_EQ(kelvor_result_len(), 0);

  // During a call the current result is empty and the last frame's result
  // is still readable.
  ASSERT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_OK);
  // Taken anew, since the earlier pointer belongs to a result that is by now two calls old.
  a = kelvor_result();
  g_scripts[0].body = [](const char *, const char *, char *out, int32_t) -> int32_t {
    // Runs inside the call, and reports through the error text whether all three conditions held
    // at that moment.
    bool seen = kelvor_result_len() == 0 && kelvor_result()[0] == '\0' && std::string(a) == copy;
    // The lengths include the NUL: 16 + 1 and 20 + 1.
    std::memcpy(out, seen ? "{\"error\":\"seen\"}" : "{\"error\":\"not seen\"}", seen ? 17 : 21);
    return KELVOR_E_NOTFOUND;
  };
  EXPECT_EQ(kelvor_list("{\"RuntimeType\":\"T\"}", ""), KELVOR_E_NOTFOUND);
  EXPECT_EQ(err(), "T.list: not found: seen");
  EXPECT_EQ(std::string(a), copy);
}

}  // namespace
