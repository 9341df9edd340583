// Writing list items and reading back what a host hands over from them.
#include "handlers/items.h"

#include "handlers/client_json.h"
#include "shared/folder_argument.h"

namespace kelvor {
namespace {

// U+2215 DIVISION SLASH in UTF-8.
constexpr std::string_view k_division_slash = "\xE2\x88\x95";

// The name as one JSON string, each '/' written as U+2215. The text is put
// together in a scratch builder; its failure marks the answer's builder.
void put_name(kelvor__sb *sb, std::string_view name) {
  if (name.find('/') == std::string_view::npos) {
    put_str(sb, name);
    return;
  }
  sb_guard tmp;
  for (char c : name) {
    if (c == '/')
      kelvor__sb_put(tmp.get(), k_division_slash.data(), k_division_slash.size());
    else
      kelvor__sb_put(tmp.get(), &c, 1);
  }
  if (tmp->oom != 0) {
    sb->oom = 1;
    return;
  }
  put_str(sb, {tmp->buf, tmp->len});
}

// An optional member: ",\"name\":value" when the item has it.
void put_member(kelvor__sb *sb, const char *key, const std::string_view *v) {
  if (v == nullptr) return;
  kelvor__sb_puts(sb, key);
  put_str(sb, *v);
}

void put_member(kelvor__sb *sb, const char *key, const int64_t *v) {
  if (v == nullptr) return;
  kelvor__sb_puts(sb, key);
  put_int(sb, *v);
}

}  // namespace

void put_item(kelvor__sb *sb, const list_item &item, bool *first) {
  if (!*first) kelvor__sb_puts(sb, ",");
  *first = false;
  kelvor__sb_puts(sb, "{\"name\":");
  put_name(sb, item.name);
  kelvor__sb_puts(sb, ",\"path\":");
  put_str(sb, item.path);
  kelvor__sb_puts(sb, item.folder ? ",\"folder\":true,\"size\":" : ",\"folder\":false,\"size\":");
  put_int(sb, item.size);
  put_member(sb, ",\"locator\":", item.locator);
  kelvor__sb_puts(sb, ",\"title\":");
  put_str(sb, item.title);
  put_member(sb, ",\"year\":", item.year);
  put_member(sb, ",\"id\":", item.id);
  put_member(sb, ",\"duration\":", item.duration);
  put_member(sb, ",\"kind\":", item.kind);
  put_member(sb, ",\"image\":", item.image);
  kelvor__sb_puts(sb, "}");
}

std::string_view folder_argument(const char *folder) {
  return drop_leading_slash(folder != nullptr ? folder : "");
}

yyjson_val *entry_member(const char *entry, const char *key, json_doc *doc, bool *out_of_memory) {
  doc->reset(read_json_text(entry, out_of_memory));
  yyjson_val *root = *doc ? yyjson_doc_get_root(doc->get()) : nullptr;
  yyjson_val *v = non_empty_object(root) ? yyjson_obj_get(root, key) : nullptr;
  return non_empty_string(v) ? v : nullptr;
}

bool entry_is_folder(const json_doc &doc) {
  yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
  return yyjson_is_obj(root) && yyjson_is_true(yyjson_obj_get(root, "folder"));
}

}  // namespace kelvor
