// The two built-in clients, through dispatch and the fixture transport, given
// a fuzzed response body (served for every request, with a status chosen by
// the second byte) and a fuzzed folder, entry or config argument. Beyond the
// sanitizers: every status is a defined one, a failure leaves no result and
// a message without the API key, and with one allocation refused a success
// is still the same answer.
// Input: operation byte, status byte, then body NUL argument.
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "settings/kelvor_json.h"
#include "shared/builtin_clients.h"
#include "shared/utf8_sequence.h"

namespace {

constexpr char k_jellyfin[] =
    "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"10.0.0.5\",\"FullUrl\":\"http://10.0.0.5:8096\","
    "\"APIKey\":\"jf-secret-key\"}";
constexpr char k_alldebrid[] = "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"ad-secret-key\"}";
constexpr int64_t k_status[] = {200, 200, 200, 200, 204, 401, 404, 429, 503, 302, 0, -1};

// The body as a JSON string: invalid UTF-8 bytes become '?', since a route
// table is JSON text.
std::string json_string(const std::string &s) {
  std::string o = "\"";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    const size_t n = kelvor::utf8_sequence_length(
        reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i);
    if (n == 0) {
      o += '?';
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      o += esc;
    } else {
      o.append(s, i, n);
    }
    i += n;
  }
  return o + "\"";
}

std::string result() {
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

int32_t run(int op, const std::string &arg) {
  kelvor_set_id_seed(9);
  const char *a = arg.c_str();
  switch (op) {
    case 0: return kelvor_validate(k_jellyfin);
    case 1: return kelvor_list(k_jellyfin, a);
    case 2: return kelvor_stream_url(k_jellyfin, a);
    case 3: return kelvor_validate(k_alldebrid);
    case 4: return kelvor_list(k_alldebrid, a);
    case 5: return kelvor_stream_url(k_alldebrid, a);
    default: return kelvor_download(k_alldebrid, a);
  }
}

void check(int32_t rc) {
  fuzz::check(rc >= -9 && rc <= 0 && kelvor_last_code() == rc, "status");
  if (rc == 0) return;
  fuzz::check(kelvor_result_len() == 0, "failure with a result");
  const char *e = kelvor_last_error();
  fuzz::check(e[0] != '\0', "failure without a message");
  fuzz::check(
      std::strstr(e, "jf-secret-key") == nullptr && std::strstr(e, "ad-secret-key") == nullptr,
      "the API key in a message", e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const long long live = kelvor__alloc_live();
  const int op = data[0] % 7;
  const int64_t status = k_status[data[1] % (sizeof k_status / sizeof k_status[0])];
  std::vector<std::string> p = fuzz::split(data + 2, size - 2, 2);
  const std::string routes =
      "{\"*\":{\"code\":" + std::to_string(status) + ",\"body\":" + json_string(p[0]) + "}}";
  if (kelvor_fake_io_load(routes.c_str()) != 0) fuzz::fail("routes refused", routes);
  for (const kelvor::builtin_client &c : kelvor::k_builtin_clients)
    if (kelvor_register(kelvor_fake_handler(c.fake_index)) != 0) fuzz::fail("register");
  kelvor_set_io(kelvor_fake_io());

  const int32_t rc = run(op, p[1]);
  const std::string normal = result();
  check(rc);

  fuzz::fail_allocation(1 + static_cast<long long>(size % 31));
  const int32_t rc2 = run(op, p[1]);
  fuzz::fail_allocation(0);
  check(rc2);
  if (rc2 == 0) fuzz::check(rc == 0 && result() == normal, "another answer when short of memory");
  fuzz::end_of_input(live);
  return 0;
}
