// kelvor_conformance over a handler that answers fuzzed outputs: the first
// byte picks each operation's status, the second the declared capability
// bits, and the parts are the four operations' outputs. The list operation
// asks the transport once first (so the failure-mode checks run) and, when
// the second byte says so, answers a failed request honestly. Beyond the
// sanitizers: the report is made of header, check, skip and footer lines,
// its FAIL lines are as many as the returned count, and the footer and the
// error text agree with it.
// Input: two status bytes (a nibble per operation), a caps byte, then
// validate NUL list NUL stream_url NUL download.
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz_common.h"

namespace {

constexpr int32_t k_codes[] = {0, 0, -9, -6, -5, -4, -2, -1, -8, 3};
constexpr uint32_t k_caps[] = {0x27, 0x23, 0x21, 0x20, 0x01, 0x67, 0x3f, 0x00};

std::string g_out[4];
int32_t g_code[4];
bool g_honest = false;

int32_t answer(int op, char *out, int32_t cap) {
  const std::string &s = g_out[op];
  // Some outputs ignore the capacity: the guard region must catch them.
  size_t n = s.size() + 1;
  if (n > static_cast<size_t>(cap) + (g_code[op] == 3 ? 16 : 0)) return KELVOR_E_BUFFER;
  std::memcpy(out, s.c_str(), n);
  return g_code[op] == 3 ? 0 : g_code[op];
}

int32_t c_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  return answer(0, out, cap);
}
int32_t c_list(const kelvor_io *io, const char *, const char *, char *out, int32_t cap) {
  char *body = nullptr;
  char *err = nullptr;
  int64_t status = 0;
  int32_t rc = io->get(io->ctx, "http://fuzz.invalid/list", &body, &status, &err);
  bool failed = rc != 0 || status < 200 || status > 299 ||
                (body != nullptr && std::strchr(body, 0x01) != nullptr);
  io->free(io->ctx, body);
  io->free(io->ctx, err);
  if (g_honest && failed)
    return rc != 0 || status >= 500 ? KELVOR_E_NETWORK
           : status == 401          ? KELVOR_E_AUTH
                                    : KELVOR_E_PROTOCOL;
  return answer(1, out, cap);
}
int32_t c_stream(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(2, out, cap);
}
int32_t c_download(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(3, out, cap);
}

std::string footer(int32_t n) {
  return std::string(n == 0 ? "PASS" : "FAIL") + ": " + std::to_string(n) + " failure" +
         (n == 1 ? "" : "s");
}

void check_report(const std::string &report, int32_t n) {
  std::istringstream in(report);
  std::string line, last;
  int fails = 0;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      fuzz::check(line.rfind("kelvor conformance v1: ", 0) == 0, "header", line);
      first = false;
      continue;
    }
    last = line;
    // Handler text is escaped: no line holds a control byte.
    for (char c : line)
      fuzz::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "control byte", line);
    if (line.rfind("FAIL ", 0) == 0)
      ++fails;
    else
      fuzz::check(line.rfind("PASS ", 0) == 0 || line.rfind("SKIP ", 0) == 0 ||
                      line.rfind("WARN ", 0) == 0 || line == footer(n),
                  "report line", line);
  }
  fuzz::check(fails == n, "FAIL lines and count differ", report);
  fuzz::check(last == footer(n), "footer", last);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const long long live = kelvor__alloc_live();
  for (int op = 0; op < 4; ++op) {
    const int nibble = (data[op / 2] >> (4 * (op % 2))) & 0x0F;
    g_code[op] = k_codes[nibble % (sizeof k_codes / sizeof k_codes[0])];
  }
  const uint32_t caps = k_caps[data[2] % 8];
  g_honest = (data[2] & 0x80) != 0;
  std::vector<std::string> p = fuzz::split(data + 3, size - 3, 4);
  // Outputs may hold line feeds and other control bytes: a detail quoting
  // them escapes them, so they never start a line of their own.
  for (int op = 0; op < 4; ++op) g_out[op] = p[op].substr(0, p[op].find('\0'));
  const kelvor_handler h = {"ALLDEBRID", caps, c_validate, c_list, c_stream, c_download};

  const int32_t n = kelvor_conformance(&h, kelvor_fake_io(), "{\"APIKey\":\"conf-secret-1\"}", "{}",
                                       (data[2] & 0x40) ? "{}" : nullptr);
  fuzz::check(n >= 0 && kelvor_last_code() == 0, "conformance status", kelvor_last_error());
  check_report(std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len())), n);
  const std::string want =
      n == 0 ? "" : "conformance: " + std::to_string(n) + " failure" + (n == 1 ? "" : "s");
  fuzz::check(kelvor_last_error() == want, "error text", kelvor_last_error());
  fuzz::end_of_input(live);
  return 0;
}
