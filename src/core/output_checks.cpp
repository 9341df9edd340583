// The output stage of dispatch: holds each successful handler output to its
// operation's contract and stores the answer.
#include <cstring>

#include "core/alloc.h"
#include "core/dispatch.h"
#include "core/guid.h"
#include "core/status.h"
#include "kelvor.h"

namespace kelvor {
namespace {

bool is_nonempty_str(yyjson_val *v) { return yyjson_is_str(v) && yyjson_get_len(v) > 0; }

bool null_or_int(yyjson_val *v) { return v == nullptr || yyjson_is_null(v) || yyjson_is_int(v); }

bool null_or_str(yyjson_val *v) { return v == nullptr || yyjson_is_null(v) || yyjson_is_str(v); }

// The members of an item that the checks look at: the first occurrence of
// each name, or nullptr when the name does not occur.
struct item_members {
  yyjson_val *name = nullptr, *path = nullptr, *folder = nullptr, *size = nullptr,
             *mtime_ms = nullptr, *year = nullptr, *title = nullptr, *id = nullptr,
             *locator = nullptr;
};

// One pass over the item's members instead of one search per name.
item_members members_of(yyjson_val *item) {
  item_members m;
  size_t i, max;
  yyjson_val *key, *val;
  yyjson_obj_foreach(item, i, max, key, val) {
    const char *k = yyjson_get_str(key);
    yyjson_val **slot = nullptr;
    switch (yyjson_get_len(key)) {
      case 2: slot = std::memcmp(k, "id", 2) == 0 ? &m.id : nullptr; break;
      case 4:
        if (std::memcmp(k, "name", 4) == 0) slot = &m.name;
        else if (std::memcmp(k, "path", 4) == 0) slot = &m.path;
        else if (std::memcmp(k, "size", 4) == 0) slot = &m.size;
        else if (std::memcmp(k, "year", 4) == 0) slot = &m.year;
        break;
      case 5: slot = std::memcmp(k, "title", 5) == 0 ? &m.title : nullptr; break;
      case 6: slot = std::memcmp(k, "folder", 6) == 0 ? &m.folder : nullptr; break;
      case 7: slot = std::memcmp(k, "locator", 7) == 0 ? &m.locator : nullptr; break;
      case 8: slot = std::memcmp(k, "mtime_ms", 8) == 0 ? &m.mtime_ms : nullptr; break;
      default: break;
    }
    if (slot != nullptr && *slot == nullptr) *slot = val;
  }
  return m;
}

// The reason an item is refused, or nullptr.
const char *item_problem(yyjson_val *item) {
  if (!yyjson_is_obj(item)) return "item is not an object";
  const item_members m = members_of(item);
  if (!is_nonempty_str(m.name)) return "item has no name";
  const char *s = yyjson_get_str(m.name);
  size_t n = yyjson_get_len(m.name);
  if (std::memchr(s, '/', n) != nullptr) return "item name contains '/'";
  if (!kelvor__utf8_valid(s, n)) return "item name is not UTF-8";
  if (!yyjson_is_str(m.path)) return "item has no path";
  if (m.folder != nullptr && !yyjson_is_bool(m.folder)) return "item folder is not a bool";
  if (m.size != nullptr && !yyjson_is_null(m.size) &&
      !(yyjson_is_int(m.size) && yyjson_get_sint(m.size) >= -1))
    return "item size is not an integer >= -1";
  if (!null_or_int(m.mtime_ms)) return "item mtime_ms is not an integer";
  if (!null_or_int(m.year)) return "item year is not an integer";
  if (!null_or_str(m.title)) return "item title is not a string";
  if (!null_or_str(m.id)) return "item id is not a string";
  if (!null_or_str(m.locator)) return "item locator is not a string";
  return nullptr;
}

const char *stream_problem(yyjson_val *root) {
  if (!yyjson_is_obj(root)) return "stream_url output is not an object";
  if (!is_nonempty_str(yyjson_obj_get(root, "url"))) return "stream_url output has no url";
  yyjson_val *headers = yyjson_obj_get(root, "headers");
  if (headers == nullptr || yyjson_is_null(headers)) return nullptr;
  if (!yyjson_is_obj(headers)) return "stream_url headers is not an object";
  yyjson_val *key, *val;
  yyjson_obj_iter it = yyjson_obj_iter_with(headers);
  while ((key = yyjson_obj_iter_next(&it)) != nullptr) {
    val = yyjson_obj_iter_get_val(key);
    if (!yyjson_is_str(val)) return "stream_url header value is not a string";
  }
  return nullptr;
}

const char *download_problem(yyjson_val *root) {
  if (!yyjson_is_obj(root)) return "download output is not an object";
  if (!is_nonempty_str(yyjson_obj_get(root, "InstantURL"))) return "download output has no InstantURL";
  if (!null_or_int(yyjson_obj_get(root, "InstantSize"))) return "download InstantSize is not an integer";
  return nullptr;
}

bool set_text(kelvor__dict *d, const char *key, const char *val, size_t len) {
  return kelvor__dict_set(d, key, std::strlen(key), val, len, 0) == 0;
}

int32_t validate_stage(const char *rt, std::string_view output, kelvor__dict *settings,
                       const char *requested, std::string_view canonical) {
  dict_guard delta;
  const char *msg = nullptr;
  if (kelvor__dict_parse(output.data(), output.size(), delta.get(), &msg) != 0) {
    // Running out of memory is no fault of the handler's output.
    if (kelvor__parse_out_of_memory(msg)) return kelvor__fail(KELVOR_E_CONFIG, "out of memory");
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings,
                         "%s.validate: output is not a settings object: %s", rt, msg);
  }
  bool changed = delta->count != 0;
  for (size_t i = 0; i < delta->count; ++i) {
    const kelvor__dict_entry &e = delta->items[i];
    if (kelvor__dict_set(settings, e.key, e.key_len, e.val, e.val_len, e.val == nullptr) != 0)
      return kelvor__fail(KELVOR_E_CONFIG, "out of memory / too many keys");
  }
  const char *have = kelvor__dict_get(settings, "RuntimeType");
  if (have == nullptr || have[0] == '\0') {
    changed = true;
    if (!set_text(settings, "RuntimeType", requested, std::strlen(requested)))
      return kelvor__fail(KELVOR_E_CONFIG, "out of memory / too many keys");
  }
  have = kelvor__dict_get(settings, "ID");
  if (have == nullptr || have[0] == '\0') {
    changed = true;
    char id[37];
    new_guid(id);
    if (!set_text(settings, "ID", id, 36))
      return kelvor__fail(KELVOR_E_CONFIG, "out of memory / too many keys");
  }
  // Nothing merged or added: the answer is the canonical text that the
  // handler was given, already written.
  if (!changed) return kelvor__set_result(canonical.data(), canonical.size());
  size_t len = 0;
  char *text = kelvor__dict_json(settings, 0, &len);
  if (text == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "out of memory");
  kelvor__take_result(text, len);
  return KELVOR_OK;
}

int32_t list_stage(const char *rt, yyjson_val *root, const kelvor__dict *settings) {
  yyjson_val *items = root;
  if (yyjson_is_obj(root)) items = yyjson_obj_get(root, "items");
  if (!yyjson_is_arr(items))
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: %s", rt, k_opname[OP_LIST],
                         "list output is not an items array");
  size_t i, max;
  yyjson_val *item;
  yyjson_arr_foreach(items, i, max, item) {
    if (const char *why = item_problem(item))
      return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.list: item %lu: %s", rt,
                           static_cast<unsigned long>(i), why);
  }
  size_t len = 0;
  char *text = yyjson_val_write_opts(items, YYJSON_WRITE_NOFLAG, &kelvor__yyjson_alc, &len, nullptr);
  if (text == nullptr) return kelvor__fail(KELVOR_E_CONFIG, "out of memory");
  kelvor__take_result(text, len);  // written with the library's allocator, NUL-terminated
  return KELVOR_OK;
}

}  // namespace

int32_t output_stage(int op, const char *rt, std::string_view output, kelvor__dict *settings,
                     const char *requested, std::string_view canonical) {
  if (op == OP_VALIDATE) return validate_stage(rt, output, settings, requested, canonical);

  bool out_of_memory = false;
  json_doc doc(json_read(output, &out_of_memory));
  if (!doc) {
    // Running out of memory is no fault of the handler's output.
    if (out_of_memory) return kelvor__fail(KELVOR_E_CONFIG, "out of memory");
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: handler output is not JSON", rt,
                         k_opname[op]);
  }
  yyjson_val *root = yyjson_doc_get_root(doc.get());
  if (op == OP_LIST) return list_stage(rt, root, settings);

  const char *why = op == OP_STREAM_URL ? stream_problem(root) : download_problem(root);
  if (why != nullptr)
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: %s", rt, k_opname[op], why);
  return kelvor__set_result(output.data(), output.size());
}

}  // namespace kelvor
