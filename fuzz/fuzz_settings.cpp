// The settings parser through every settings export, with a differential
// check against yyjson and the canonical form's own promises:
//   - a document yyjson reads as an object of scalars is accepted, with the
//     same values (numbers as written, literals as their words);
//   - a document the settings parser accepts is JSON too, unless it uses one
//     of the parser's documented leniencies (raw control bytes in strings,
//     the \' escape, unpaired surrogate escapes);
//   - the canonical text is JSON of strings and nulls, normalizing it again
//     gives the same text, and count, keys and redact agree with it;
//   - set, remove and merge do what they say;
//   - a refused allocation gives the same answer or an "out of memory".
// Input: document NUL key-or-delta NUL value.
#include <cstring>
#include <map>
#include <string>

#include <yyjson.h>

#include "fuzz_common.h"

namespace {

std::string result() {
  return std::string(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
}

bool lenient_input(const std::string &s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return true;
    if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\'') return true;
    if (c == '\\' && i + 2 < s.size() && s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D'))
      return true;
  }
  return false;
}

// yyjson's view of the document: the value of each key (the last one wins),
// or false when it is no object of scalars.
bool json_view(const std::string &doc, std::map<std::string, std::string> *values,
               std::map<std::string, bool> *nulls) {
  yyjson_doc *d = yyjson_read(doc.data(), doc.size(), YYJSON_READ_NUMBER_AS_RAW);
  if (d == nullptr) return false;
  yyjson_val *root = yyjson_doc_get_root(d);
  bool ok = yyjson_is_obj(root);
  if (ok) {
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
      yyjson_val *v = yyjson_obj_iter_get_val(k);
      std::string key(yyjson_get_str(k), yyjson_get_len(k));
      if (yyjson_is_str(v) || yyjson_is_raw(v)) {
        const char *text = yyjson_is_raw(v) ? yyjson_get_raw(v) : yyjson_get_str(v);
        (*values)[key] = std::string(text, yyjson_get_len(v));
        (*nulls)[key] = false;
      } else if (yyjson_is_bool(v)) {
        (*values)[key] = yyjson_is_true(v) ? "true" : "false";
        (*nulls)[key] = false;
      } else if (yyjson_is_null(v)) {
        (*values)[key] = "";
        (*nulls)[key] = true;
      } else {
        ok = false;
        break;
      }
    }
  }
  yyjson_doc_free(d);
  return ok;
}

// The canonical text: a JSON object of strings and nulls with n members.
void check_canonical(const std::string &t, int32_t n) {
  yyjson_doc *d = yyjson_read(t.data(), t.size(), 0);
  fuzz::check(d != nullptr, "canonical text is not JSON", t);
  yyjson_val *root = yyjson_doc_get_root(d);
  fuzz::check(yyjson_is_obj(root), "canonical text is not an object", t);
  fuzz::check(static_cast<int32_t>(yyjson_obj_size(root)) == n, "canonical member count", t);
  yyjson_obj_iter it = yyjson_obj_iter_with(root);
  while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
    yyjson_val *v = yyjson_obj_iter_get_val(k);
    fuzz::check(yyjson_is_str(v) || yyjson_is_null(v), "canonical value kind", t);
  }
  yyjson_doc_free(d);
}

void differential(const std::string &doc, int32_t rc, const std::string &canonical) {
  std::map<std::string, std::string> values;
  std::map<std::string, bool> nulls;
  if (json_view(doc, &values, &nulls)) {
    if (values.size() > 4096) return;
    fuzz::check(rc == 0, "JSON object of scalars refused", kelvor_last_error());
    for (const auto &[key, value] : values) {
      if (key.find('\0') != std::string::npos) continue;
      int32_t g = kelvor_settings_get(canonical.c_str(), key.c_str());
      if (nulls[key]) {
        fuzz::check(g == KELVOR_E_NOTFOUND, "null value read back", key);
      } else {
        fuzz::check(g == 0 && result() == value, "value differs from yyjson's", key);
      }
    }
  } else if (rc == 0) {
    yyjson_doc *d = yyjson_read(doc.data(), doc.size(), YYJSON_READ_NUMBER_AS_RAW);
    bool is_json = d != nullptr;
    yyjson_doc_free(d);
    fuzz::check(is_json || lenient_input(doc), "accepted what JSON refuses", doc);
  }
}

void run(const std::string &doc, const std::string &arg, const std::string &value) {
  const int32_t rc = kelvor_settings_normalize(doc.c_str());
  const std::string canonical = result();
  const int32_t n = kelvor_settings_count(doc.c_str());
  fuzz::check((rc == 0) == (n >= 0), "normalize and count disagree");
  if (rc != 0) {
    fuzz::check(rc == KELVOR_E_CONFIG && kelvor_last_code() == rc, "refusal status");
    fuzz::check(std::strncmp(kelvor_last_error(), "count: ", 7) == 0, "refusal message");
    // Every export refuses the same document the same way.
    fuzz::check(kelvor_settings_keys(doc.c_str()) == rc, "keys accepts a refused document");
    fuzz::check(kelvor_scrub("x", doc.c_str()) == rc, "scrub accepts a refused document");
    differential(doc, rc, canonical);
    return;
  }
  check_canonical(canonical, n);
  fuzz::check(kelvor_settings_normalize(canonical.c_str()) == 0 && result() == canonical,
              "normalizing twice changes the text", canonical);
  fuzz::check(kelvor_settings_count(canonical.c_str()) == n, "count of the canonical text");

  fuzz::check(kelvor_settings_keys(doc.c_str()) == 0, "keys failed");
  const std::string keys = result();
  fuzz::check(kelvor_settings_keys(canonical.c_str()) == 0 && result() == keys, "keys differ");
  yyjson_doc *kd = yyjson_read(keys.data(), keys.size(), 0);
  fuzz::check(kd != nullptr && yyjson_is_arr(yyjson_doc_get_root(kd)) &&
                  static_cast<int32_t>(yyjson_arr_size(yyjson_doc_get_root(kd))) == n,
              "keys is not an array of every key", keys);
  yyjson_doc_free(kd);

  fuzz::check(kelvor_settings_redact(doc.c_str()) == 0, "redact failed");
  const std::string redacted = result();
  check_canonical(redacted, n);
  fuzz::check(kelvor_settings_redact(canonical.c_str()) == 0 && result() == redacted,
              "redact of the canonical text differs");
  differential(doc, rc, canonical);

  // Key operations with the second part as key.
  int32_t has = kelvor_settings_has(doc.c_str(), arg.c_str());
  fuzz::check(has == 0 || has == 1, "has");
  int32_t got = kelvor_settings_get(doc.c_str(), arg.c_str());
  fuzz::check(got == 0 || got == KELVOR_E_NOTFOUND, "get");
  if (got == 0) fuzz::check(has == 1, "get without has");
  if (kelvor_settings_remove(doc.c_str(), arg.c_str()) == 0) {
    const std::string removed = result();
    fuzz::check(kelvor_settings_has(removed.c_str(), arg.c_str()) == 0, "remove kept the key");
    fuzz::check(kelvor_settings_count(removed.c_str()) == n - has, "remove count");
  }
  if (kelvor_settings_set(doc.c_str(), arg.c_str(), value.c_str()) == 0) {
    const std::string set = result();
    fuzz::check(kelvor_settings_get(set.c_str(), arg.c_str()) == 0 &&
                    result() == std::string(value.c_str()),
                "set value not read back");
  }
  // Merge with the second part as delta.
  int32_t dn = kelvor_settings_count(arg.c_str());
  int32_t m = kelvor_settings_merge(doc.c_str(), arg.c_str());
  if (dn < 0) {
    fuzz::check(m == KELVOR_E_CONFIG && std::strncmp(kelvor_last_error(), "merge delta: ", 13) == 0,
                "merge of a refused delta");
  } else if (m == 0) {
    const std::string merged = result();
    int32_t mn = kelvor_settings_count(merged.c_str());
    fuzz::check(mn >= n && mn <= n + dn, "merge count");
  }
}

// The same normalize with one allocation refused: the same answer, or an
// out-of-memory failure that leaves no result.
void run_short_of_memory(const std::string &doc, long long n) {
  kelvor_settings_normalize(doc.c_str());
  const std::string want = result();
  const int32_t want_rc = kelvor_last_code();
  fuzz::fail_allocation(n);
  int32_t rc = kelvor_settings_normalize(doc.c_str());
  bool refused = fuzz::refused_one();
  fuzz::fail_allocation(0);
  std::string err = kelvor_last_error();
  if (rc == want_rc && (rc != 0 || result() == want)) return;
  fuzz::check(refused, "another answer without a refused allocation");
  fuzz::check(rc == KELVOR_E_CONFIG && result().empty() &&
                  (err == "out of memory" || err == "normalize: out of memory" ||
                   err == "normalize: too many keys or out of memory"),
              "not an out-of-memory failure", err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const long long live = kelvor__alloc_live();
  std::vector<std::string> p = fuzz::split(data, size, 3);
  run(p[0], p[1], p[2]);
  run_short_of_memory(p[0], 1 + static_cast<long long>(size % 23));
  fuzz::end_of_input(live);
  return 0;
}
