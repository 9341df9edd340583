// kelvor_scrub with a fuzzed text and fuzzed settings. Beyond the sanitizers:
// a secret value of three bytes or more (without an asterisk, which the mask
// itself could complete) never survives in the output, and a refused
// allocation gives the same text or an "out of memory".
// Input: text NUL settings.
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "settings/kelvor_json.h"

namespace {

std::string result() {
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

void check_secrets_gone(const std::string &settings, const std::string &out) {
  kelvor::dict_guard d;
  const char *msg = nullptr;
  if (kelvor__dict_parse(settings.c_str(), std::strlen(settings.c_str()), d.get(), &msg) != 0)
    return;
  for (size_t i = 0; i < d->count; ++i) {
    const kelvor__dict_entry &e = d->items[i];
    if (e.val == nullptr || e.val_len < 3 || !kelvor__is_secret_key(e.key, e.key_len)) continue;
    std::string v(e.val, e.val_len);
    if (v.find('\0') != std::string::npos || v.find('*') != std::string::npos) continue;
    fuzz::check(out.find(v) == std::string::npos, "a secret survived the scrub", v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const long long live = kelvor__alloc_live();
  std::vector<std::string> p = fuzz::split(data, size, 2);
  const int32_t rc = kelvor_scrub(p[0].c_str(), p[1].c_str());
  const std::string out = result();
  if (rc == 0) {
    fuzz::check(kelvor_last_code() == 0, "status after a scrub");
    check_secrets_gone(p[1], out);
    // Scrubbing the output again changes nothing that was a secret's form,
    // and the export is the internal scrub.
    kelvor::dict_guard d;
    const char *msg = nullptr;
    fuzz::check(kelvor__dict_parse(p[1].c_str(), std::strlen(p[1].c_str()), d.get(), &msg) == 0,
                "parse");
    char *again = kelvor__scrub(p[0].c_str(), d.get());
    fuzz::check(again != nullptr && out == again, "export and internal scrub differ");
    kelvor__free(again);
  } else {
    fuzz::check(rc == KELVOR_E_CONFIG && std::strncmp(kelvor_last_error(), "scrub: ", 7) == 0,
                "scrub refusal", kelvor_last_error());
  }
  // One refused allocation.
  fuzz::fail_allocation(1 + static_cast<long long>(size % 29));
  const int32_t rc2 = kelvor_scrub(p[0].c_str(), p[1].c_str());
  const bool refused = fuzz::refused_one();
  fuzz::fail_allocation(0);
  if (!(rc2 == rc && (rc != 0 || result() == out))) {
    fuzz::check(refused, "another answer without a refused allocation");
    std::string err = kelvor_last_error();
    fuzz::check(rc2 == KELVOR_E_CONFIG && result().empty() &&
                    (err == "out of memory" || err == "scrub: out of memory" ||
                     err == "scrub: too many keys or out of memory"),
                "not an out-of-memory failure", err);
  }
  fuzz::end_of_input(live);
  return 0;
}
