// The dispatch output stage: a handler answers the fuzzed bytes, with a
// status chosen by the first byte, for each of the four operations. Beyond
// the sanitizers: every status is a defined one, a failure leaves no result
// and a message, a success has the shape of its operation (validate: the
// canonical settings with RuntimeType and ID; list: the items array as
// yyjson's writer writes it; stream_url and download: the output byte for
// byte), and with one allocation refused a success is still the same
// answer.
// Input: status byte, then the handler's output.
#include <cstdlib>
#include <cstring>
#include <string>

#include <yyjson.h>

#include "fuzz_common.h"

namespace {

constexpr char k_settings[] =
    "{\"RuntimeType\":\"TESTF\",\"APIKey\":\"fuzz-secret-1\",\"n\":\"1\"}";
// E_BUFFER is left out: every output fits the first buffer, so it would only
// make dispatch offer 16 MiB for nothing (the growth has its own tests).
constexpr int32_t k_codes[] = {0, 0, 0, 0, -1, -2, -3, -4, -5, -6, -7, -8, 1, -10};

std::string g_output;
int32_t g_code = 0;

int32_t answer(char *out, int32_t cap) {
  if (g_output.size() + 1 > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, g_output.data(), g_output.size());
  out[g_output.size()] = '\0';
  return g_code;
}
int32_t f_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  return answer(out, cap);
}
int32_t f_op(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(out, cap);
}
const kelvor_handler k_handler = {"TESTF", 0x27, f_validate, f_op, f_op, f_op};

std::string result() {
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

int32_t dispatch(int op) {
  switch (op) {
    case 0: return kelvor_validate(k_settings);
    case 1: return kelvor_list(k_settings, "");
    case 2: return kelvor_stream_url(k_settings, "{}");
    default: return kelvor_download(k_settings, "{}");
  }
}

void check_answer(int op, int32_t rc) {
  fuzz::check(rc >= -9 && rc <= 0 && kelvor_last_code() == rc, "status");
  const std::string r = result();
  if (rc != 0) {
    fuzz::check(r.empty() && kelvor_last_error()[0] != '\0', "failure with a result");
    fuzz::check(std::strstr(kelvor_last_error(), "fuzz-secret-1") == nullptr,
                "a secret in the message", kelvor_last_error());
    return;
  }
  const std::string text = g_output.substr(0, g_output.find('\0'));
  if (op == 0) {
    fuzz::check(kelvor_settings_normalize(r.c_str()) == 0 && result() == r, "validate answer");
    fuzz::check(kelvor_settings_get(r.c_str(), "ID") == 0 && kelvor_result_len() > 0, "no ID");
    fuzz::check(kelvor_settings_get(r.c_str(), "RuntimeType") == 0 && kelvor_result_len() > 0,
                "no RuntimeType");
  } else if (op == 1) {
    // The answer is the text yyjson's writer makes of the items array.
    yyjson_doc *d = yyjson_read(text.data(), text.size(), 0);
    yyjson_val *items = d != nullptr ? yyjson_doc_get_root(d) : nullptr;
    if (yyjson_is_obj(items)) items = yyjson_obj_get(items, "items");
    size_t n = 0;
    char *w = yyjson_is_arr(items) ? yyjson_val_write(items, 0, &n) : nullptr;
    fuzz::check(w != nullptr && r == std::string(w, n), "list answer is not the writer's text", r);
    std::free(w);
    yyjson_doc_free(d);
  } else {
    fuzz::check(r == text, "answer is not the output", r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const long long live = kelvor__alloc_live();
  g_code = k_codes[data[0] % (sizeof k_codes / sizeof k_codes[0])];
  g_output.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  if (kelvor_register(&k_handler) != 0) fuzz::fail("register");
  kelvor_set_id_seed(1);
  for (int op = 0; op < 4; ++op) {
    int32_t rc = dispatch(op);
    std::string normal = result();
    check_answer(op, rc);
    kelvor_set_id_seed(1);
    fuzz::fail_allocation(1 + static_cast<long long>((size + op) % 17));
    int32_t rc2 = dispatch(op);
    fuzz::fail_allocation(0);
    if (rc2 == 0)
      fuzz::check(rc == 0 && result() == normal, "another answer when short of memory");
    else
      fuzz::check(result().empty(), "failure with a result when short of memory");
    kelvor_set_id_seed(1);
  }
  fuzz::end_of_input(live);
  return 0;
}
