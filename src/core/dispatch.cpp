// The four operations: select the records of the document's RuntimeType,
// call them with zero-filled, guarded buffers that grow on demand, and turn
// every outcome into a status and a (scrubbed) message.
#include "core/dispatch.h"

#include <cstring>

#include "base/alloc.h"
#include "base/json_read.h"
#include "base/limits.h"
#include "base/status.h"
#include "base/text_escape.h"
#include "base/retry_memo.h"
#include "core/handler_call.h"
#include "base/threads.h"
#include "core/registry.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/scrub.h"
#include "settings/settings_arg.h"
#include "settings/settings_writer.h"

namespace kelvor {
namespace {

// The fixed pattern written after every output buffer.
constexpr auto k_guard = [] {
  struct pattern {
    unsigned char b[k_output_guard];
  } p{};
  for (size_t i = 0; i < k_output_guard; ++i) p.b[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
  return p;
}();

// The handler's {"error": "..."} text, scrubbed with the call's settings,
// escaped onto one line and then cut to 511 bytes (scrubbing first, so no cut can leave the front
// of a secret behind). Writes "" when there is none; returns false when reading or scrubbing it ran
// out of memory (a text that may be there is not left out silently).
bool handler_error_text(const char *buf, int32_t cap, const kelvor__dict *d,
                        char out[k_handler_error_max + 1]) {
  out[0] = '\0';
  const void *nul = std::memchr(buf, '\0', static_cast<size_t>(cap));
  if (nul == nullptr || nul == buf) return true;
  bool out_of_memory = false;
  json_doc doc(
      json_read(std::string_view(buf, static_cast<const char *>(nul) - buf), &out_of_memory));
  if (!doc) return !out_of_memory;
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  if (!yyjson_is_obj(root) || yyjson_obj_size(root) == 0) return true;
  yyjson_val *err = yyjson_obj_get(root, "error");
  if (!yyjson_is_str(err)) return true;
  heap_text scrubbed(kelvor__scrub(yyjson_get_str(err), d));
  if (!scrubbed) return false;
  // One line: line feeds and other control bytes are written visibly.
  escape_controls(out, k_handler_error_max + 1, scrubbed.get(), std::strlen(scrubbed.get()),
                  k_handler_error_max, false);
  return true;
}

enum class attempt { done, declined };

// Calls one record with growing buffers until it answers, declines or fails.
// On done the status has been reported and rc holds it.
attempt call_record(thread_block *thread, const kelvor_handler *h, int op, const kelvor_io *io,
                    owned_text settings_json, const char *arg, kelvor__dict *settings,
                    const char *requested, int32_t *rc) {
  const char *rt = h->runtime_type;
  const char *opname = k_opname[op];
  // The GETs of this record's attempts, so that a retry sends none again.
  retry_memo memo(thread);
  for (int32_t cap = k_first_output_cap;; cap *= k_output_growth) {
    // Zero-filled by the allocator: a large block comes as fresh zero pages,
    // so the bytes a handler never writes cost no writing of zeros.
    heap_text buf(
        static_cast<char *>(kelvor__calloc(static_cast<size_t>(cap) + k_output_guard, 1)));
    if (!buf) {
      *rc = kelvor__fail_oom();
      return attempt::done;
    }
    std::memcpy(buf.get() + cap, k_guard.b, k_output_guard);

    memo.next_attempt(cap >= k_output_cap_limit);
    thrown_text thrown;
    int32_t code = call_catching(h, op, io, settings_json.text.get(), arg, buf.get(), cap, &thrown);
    if (thrown.threw()) {
      *rc = fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: handler threw %s", rt, opname,
                          thrown.text);
      return attempt::done;
    }

    if (std::memcmp(buf.get() + cap, k_guard.b, k_output_guard) != 0) {
      *rc = kelvor__fail(KELVOR_E_PROTOCOL, "%s.%s: handler wrote past its buffer (cap %lu)", rt,
                         opname, static_cast<unsigned long>(cap));
      return attempt::done;
    }
    const char *nul = static_cast<const char *>(std::memchr(buf.get(), '\0', cap));
    if (code == KELVOR_E_BUFFER || (code == KELVOR_OK && nul == nullptr)) {
      if (cap < k_output_cap_limit) continue;
      *rc = kelvor__fail(KELVOR_E_BUFFER, "%s.%s: output larger than %u bytes", rt, opname,
                         static_cast<unsigned>(k_output_cap_limit));
      return attempt::done;
    }
    if (code == KELVOR_OK) {
      memo.close();  // no attempt follows
      *rc = output_stage(op, rt, owned_text{buf, static_cast<size_t>(nul - buf.get())}, settings,
                         requested, settings_json);
      return attempt::done;
    }
    if (code == KELVOR_E_NOTSUPPORTED) return attempt::declined;
    if (code <= KELVOR_E_AUTH && code >= KELVOR_E_CONFIG) {
      char text[k_handler_error_max + 1];
      if (!handler_error_text(buf.get(), cap, settings, text)) {
        *rc = kelvor__fail(code, "%s", "(error)");
        return attempt::done;
      }
      *rc = fail_scrubbed(code, settings, "%s.%s: %s%s%s", rt, opname, kelvor_strerror(code),
                          text[0] != '\0' ? ": " : "", text);
      return attempt::done;
    }
    *rc = kelvor__fail(KELVOR_E_PROTOCOL, "%s.%s: handler returned an undefined code %d", rt,
                       opname, code);
    return attempt::done;
  }
}

// The exported names, for the refusal from inside an operation.
constexpr const char *k_export_name[k_op_count] = {"kelvor_validate", "kelvor_list",
                                                   "kelvor_stream_url", "kelvor_download"};

int32_t dispatch(int op, const char *settings_text, const char *arg) {
  // Refused before anything else: a frame opened here would free the
  // results of the call that runs the operation.
  thread_block *thread = this_thread();
  if (int32_t refused = refuse_inside(thread, k_export_name[op])) return refused;
  if (thread == nullptr) return KELVOR_E_CONFIG;  // the thread reads "out of memory"
  // Held for the whole call: the records and the transport stay as read.
  shared_lock lock(thread);
  installed_view installed;
  const kelvor_io *io = installed_transport(&installed);
  kelvor__begin_frame();

  const char *opname = k_opname[op];
  dict_guard settings;
  const char *rt = nullptr;
  size_t rt_len = 0;
  // A view of the caller's text, which outlives the dictionary: the handler
  // gets the canonical text written from it, the output stage reads its
  // entries by their lengths.
  if (kelvor__settings_runtime_type(settings_text, settings.get(), opname, &rt, &rt_len, true) != 0)
    return KELVOR_E_CONFIG;
  if (rt_len > k_max_runtime_type)
    return kelvor__fail(KELVOR_E_CONFIG, "%s: RuntimeType longer than 64 bytes", opname);
  char requested[k_max_runtime_type + 1];
  std::memcpy(requested, rt, rt_len);
  requested[rt_len] = '\0';

  // Runtime types are compared byte for byte; no record's name holds a NUL,
  // so a RuntimeType holding one matches no record.
  int32_t idx[k_registry_slots];
  const char *matched = nullptr;
  int n = std::memchr(requested, '\0', rt_len) != nullptr ? 0 : matches(requested, idx, &matched);
  if (n == 0)
    return fail_scrubbed(KELVOR_E_CONFIG, settings.get(),
                         "%s: no handler registered for RuntimeType '%s'", opname, requested);

  if (op == OP_LIST && arg == nullptr) arg = "";
  if ((op == OP_STREAM_URL || op == OP_DOWNLOAD) && (arg == nullptr || arg[0] == '\0'))
    return kelvor__fail(KELVOR_E_CONFIG, "%s: %s JSON is empty", opname, k_op_argname[op]);

  size_t canonical_len = 0;
  heap_text canonical(kelvor__dict_json(settings.get(), 0, &canonical_len));
  if (!canonical) return kelvor__fail_oom();

  for (int i = 0; i < n; ++i) {
    const kelvor_handler *h = kelvor__registry_at(idx[i]);
    if (!serves(h, op)) continue;
    int32_t rc = KELVOR_OK;
    if (call_record(thread, h, op, io, owned_text{canonical, canonical_len}, arg, settings.get(),
                    requested, &rc) == attempt::done)
      return rc;
  }
  return fail_scrubbed(KELVOR_E_NOTSUPPORTED, settings.get(),
                       "%s: no handler for RuntimeType '%s' supports %s", opname, requested,
                       opname);
}

}  // namespace

}  // namespace kelvor

extern "C" {

KELVOR_API int32_t kelvor_validate(const char *settings_json) {
  return kelvor::dispatch(kelvor::OP_VALIDATE, settings_json, nullptr);
}

KELVOR_API int32_t kelvor_list(const char *settings_json, const char *folder) {
  return kelvor::dispatch(kelvor::OP_LIST, settings_json, folder);
}

KELVOR_API int32_t kelvor_stream_url(const char *settings_json, const char *entry_json) {
  return kelvor::dispatch(kelvor::OP_STREAM_URL, settings_json, entry_json);
}

KELVOR_API int32_t kelvor_download(const char *settings_json, const char *config_json) {
  return kelvor::dispatch(kelvor::OP_DOWNLOAD, settings_json, config_json);
}
}
