// kelvor_route: which registered records a settings document would reach,
// answered without calling any handler.
#include <cstdio>
#include <cstring>

#include "base/limits.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "base/threads.h"
#include "core/registry.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/settings_arg.h"

extern "C" KELVOR_API int32_t kelvor_route(const char *settings_json) {
  if (int32_t refused = kelvor__refuse_inside("kelvor_route")) return refused;
  kelvor::shared_lock lock;
  kelvor__begin_frame();
  kelvor::dict_guard settings;
  const char *rt = nullptr;
  size_t rt_len = 0;
  if (kelvor__settings_runtime_type(settings_json, settings.get(), "route", &rt, &rt_len) != 0)
    return KELVOR_E_CONFIG;

  // Runtime types are compared byte for byte; no record's name holds a NUL,
  // so a RuntimeType holding one matches no record.
  int32_t idx[kelvor::k_registry_slots];
  const char *matched = nullptr;
  int n = std::memchr(rt, '\0', rt_len) != nullptr ? 0 : kelvor::matches(rt, idx, &matched);

  kelvor::sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"runtime_type\":");
  kelvor__sb_json_str(sb.get(), rt, rt_len);
  kelvor__sb_puts(sb.get(), ",\"matched\":");
  if (n > 0)
    kelvor__sb_json_str(sb.get(), matched, std::strlen(matched));
  else
    kelvor__sb_puts(sb.get(), "null");
  kelvor__sb_puts(sb.get(), n > 0 && matched != rt ? ",\"alias\":true" : ",\"alias\":false");
  kelvor__sb_puts(sb.get(), ",\"handlers\":[");
  for (int i = 0; i < n; ++i) {
    char num[16];
    int len = std::snprintf(num, sizeof num, i == 0 ? "%d" : ",%d", idx[i]);
    kelvor__sb_put(sb.get(), num, static_cast<size_t>(len));
  }
  kelvor__sb_puts(sb.get(), "]}");
  if (sb->oom) return kelvor__fail_oom();
  // A failed store is reported as E_CONFIG and returned as such, so the
  // return value and the status agree.
  if (kelvor__set_result(sb->buf, sb->len) != KELVOR_OK) return KELVOR_E_CONFIG;
  if (n == 0)
    return kelvor__fail(KELVOR_E_CONFIG, "route: no handler registered for this RuntimeType");
  return n;
}
