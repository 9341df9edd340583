// The output stage of dispatch: holds each successful handler output to its
// operation's contract and stores the answer.
#include <cstring>
#include <string_view>

#include "base/alloc.h"
#include "base/json_read.h"
#include "base/json_stream.h"
#include "base/limits.h"
#include "base/status.h"
#include "base/text_builder.h"
#include "core/dispatch.h"
#include "core/guid.h"
#include "core/item_rules.h"
#include "kelvor.h"
#include "settings/dict.h"
#include "settings/settings_writer.h"

namespace kelvor {
namespace {

bool is_nonempty_str(yyjson_val *v) { return yyjson_is_str(v) && yyjson_get_len(v) > 0; }

bool null_or_int(yyjson_val *v) { return v == nullptr || yyjson_is_null(v) || yyjson_is_int(v); }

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
  if (!is_nonempty_str(yyjson_obj_get(root, "InstantURL")))
    return "download output has no InstantURL";
  if (!null_or_int(yyjson_obj_get(root, "InstantSize")))
    return "download InstantSize is not an integer";
  return nullptr;
}

// Whether the key is missing or its value is null, empty or starts with a
// NUL byte, read by length: the settings may be a view of the caller's
// text, whose values are not NUL-terminated.
bool lacks(const kelvor__dict *d, const char *key) {
  const long at = kelvor__dict_find(d, key, std::strlen(key));
  if (at < 0) return true;
  const kelvor__dict_entry &e = d->items[at];
  return e.val == nullptr || e.val_len == 0 || e.val[0] == '\0';
}

// Sets a key of the completed settings, or reports why it could not: a new
// key past the limit is the document's fault and named so, anything else is
// exhausted memory.
int32_t complete(kelvor__dict *d, const char *key, size_t key_len, const char *val, size_t len,
                 bool null) {
  if (kelvor__dict_set(d, key, key_len, val, len, null ? 1 : 0) == 0) return KELVOR_OK;
  static_assert(k_max_keys == 4096, "the message below quotes the key limit");
  if (d->count >= k_max_keys && kelvor__dict_find(d, key, key_len) < 0)
    return kelvor__fail(KELVOR_E_CONFIG, "validate: too many keys (4096 at most)");
  return kelvor__fail_oom();
}

int32_t set_text(kelvor__dict *d, const char *key, const char *val, size_t len) {
  return complete(d, key, std::strlen(key), val, len, false);
}

// The answer for settings that only lack their ID: the canonical text the
// handler was given with the new ID appended as its last member, which is
// what writing the completed dictionary gives (an identifier needs no
// escape).
int32_t append_id(std::string_view canonical) {
  char id[37];
  new_guid(id);
  constexpr std::string_view k_key = "\"ID\":\"";
  const bool empty = canonical.size() <= 2;  // "{}"
  const size_t len = canonical.size() + (empty ? 0 : 1) + k_key.size() + 36 + 1;
  auto *text = static_cast<char *>(kelvor__malloc(len + 1));
  if (text == nullptr) return kelvor__fail_oom();
  char *p = text;
  std::memcpy(p, canonical.data(), canonical.size() - 1);  // without the closing brace
  p += canonical.size() - 1;
  if (!empty) *p++ = ',';
  std::memcpy(p, k_key.data(), k_key.size());
  p += k_key.size();
  std::memcpy(p, id, 36);
  p += 36;
  std::memcpy(p, "\"}", 3);
  kelvor__take_result(text, len);
  return KELVOR_OK;
}

int32_t validate_stage(const char *rt, std::string_view output, kelvor__dict *settings,
                       const char *requested, owned_text canonical) {
  dict_guard delta;
  const char *msg = nullptr;
  kelvor__parse_reason why = KELVOR__PARSE_OK;
  // "{}", what most handlers answer, parses to the empty dictionary.
  if (output != "{}" &&
      kelvor__dict_parse(output.data(), output.size(), delta.get(), &msg, &why) != 0) {
    // Running out of memory is no fault of the handler's output; a refused
    // text and one past the key limit are.
    if (why == KELVOR__PARSE_OUT_OF_MEMORY) return kelvor__fail_oom();
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings,
                         "%s.validate: output is not a settings object: %s", rt, msg);
  }
  bool changed = delta->count != 0;
  for (size_t i = 0; i < delta->count; ++i) {
    const kelvor__dict_entry &e = delta->items[i];
    if (int32_t rc = complete(settings, e.key, e.key_len, e.val, e.val_len, e.val == nullptr))
      return rc;
  }
  // Dispatch chose the record by a non-empty RuntimeType, so only a merged
  // output can have taken it away.
  if (changed && lacks(settings, "RuntimeType")) {
    if (int32_t rc = set_text(settings, "RuntimeType", requested, std::strlen(requested)))
      return rc;
  }
  if (!changed && kelvor__dict_find(settings, "ID", 2) < 0 && settings->count < k_max_keys)
    return append_id(canonical.view());
  if (lacks(settings, "ID")) {
    changed = true;
    char id[37];
    new_guid(id);
    if (int32_t rc = set_text(settings, "ID", id, 36)) return rc;
  }
  // Nothing merged or added: the answer is the canonical text that the
  // handler was given, already written.
  if (!changed) {
    kelvor__take_result(canonical.text.release(), canonical.len);
    return KELVOR_OK;
  }
  size_t len = 0;
  char *text = kelvor__dict_json(settings, 0, &len);
  if (text == nullptr) return kelvor__fail_oom();
  kelvor__take_result(text, len);
  return KELVOR_OK;
}

// Writes the answer over the output text already read: "[", the items
// joined by ",", "]", from the items array's own "[" on (start). An item
// read without a document is yyjson's writer's text already (white space
// aside), so it is kept as it stands, moved only when an earlier item
// shrank; one read by yyjson is written by its writer. So the bytes are
// those of writing the whole array at once. An item is placed at the write
// position when it ends before the first byte not yet read (always, unless
// the writer spells numbers longer than the handler did), else the answer
// moves on into a builder of its own.
struct answer_writer {
  answer_writer(char *t, size_t at) : text(t), start(at), len(at + 1) {}
  char *text;
  size_t start;  // text[start] is the "["
  size_t len;    // the answer ends at text[len]
  size_t count = 0;
  bool touched = false;  // some byte of the text was changed
  sb_guard spill;
  bool spilled = false;
  bool out_of_memory = false;

  // An item read without a document, at [begin, begin + n) of the text.
  void put_plain(char *begin, size_t n, bool spaced) {
    if (out_of_memory) return;
    if (spaced) {
      n = squeeze(begin, n);
      touched = true;
    }
    place(begin, n, static_cast<size_t>(begin - text) + n);
  }

  void put(yyjson_val *item, size_t read_to, const yyjson_alc *alc) {
    if (out_of_memory) return;
    size_t n = 0;
    char *s = yyjson_val_write_opts(item, YYJSON_WRITE_NOFLAG, alc, &n, nullptr);
    if (s == nullptr) {
      out_of_memory = true;
      return;
    }
    touched = true;
    place(s, n, read_to);
    alc->free(alc->ctx, s);
  }

 private:
  // Drops the white space outside the strings of a plain item, in place;
  // its strings hold no backslash, so each quotation mark opens or closes
  // one. Gives the new length.
  static size_t squeeze(char *p, size_t n) {
    size_t w = 0;
    bool in_string = false;
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '"') in_string = !in_string;
      if (!in_string && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
      p[w++] = c;
    }
    return w;
  }

  void place(const char *s, size_t n, size_t read_to) {
    const bool first = count++ == 0;
    const size_t need = n + (first ? 0 : 1);
    if (!spilled && len + need > read_to) {
      spilled = true;
      text[start] = '[';
      kelvor__sb_put(spill.get(), text + start, len - start);
    }
    if (spilled) {
      if (!first) kelvor__sb_put(spill.get(), ",", 1);
      kelvor__sb_put(spill.get(), s, n);
      out_of_memory = spill->oom != 0;
      return;
    }
    if (!first) {
      if (text[len] != ',') touched = true;
      text[len++] = ',';
    }
    if (text + len != s) {
      std::memmove(text + len, s, n);
      touched = true;
    }
    len += n;
  }
};

// Reports a list output that failed, in the order of the failures: not
// JSON (or no memory to read it), then no items array, then the first item
// refused (why, at index bad).
int32_t list_refused(const char *rt, const kelvor__dict *settings, json_items_end end,
                     const char *why, size_t bad) {
  switch (end) {
    case json_items_end::items: break;
    case json_items_end::out_of_memory: return kelvor__fail_oom();
    case json_items_end::not_json:
      return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: handler output is not JSON", rt,
                           k_opname[OP_LIST]);
    case json_items_end::no_items:
      return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: %s", rt, k_opname[OP_LIST],
                           "list output is not an items array");
  }
  return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.list: item %lu: %s", rt,
                       static_cast<unsigned long>(bad), why);
}

// A shorter list output with an item that is not plain, read as one
// document in place in the handler's buffer (quicker than item by item)
// and written back by yyjson at once.
int32_t list_stage_whole(const char *rt, owned_text output, const kelvor__dict *settings) {
  yyjson_read_err err{};
  json_doc doc(yyjson_read_opts(output.text.get(), output.len, YYJSON_READ_INSITU,
                                &kelvor__yyjson_alc, &err));
  if (!doc)
    return list_refused(rt, settings,
                        err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION
                            ? json_items_end::out_of_memory
                            : json_items_end::not_json,
                        nullptr, 0);
  yyjson_val *items = yyjson_doc_get_root(doc.get());
  if (yyjson_is_obj(items)) items = yyjson_obj_get(items, "items");
  if (!yyjson_is_arr(items))
    return list_refused(rt, settings, json_items_end::no_items, nullptr, 0);
  size_t i, max;
  yyjson_val *item;
  yyjson_arr_foreach(items, i, max, item) {
    if (const item_rule *broken = item_broken_rule(item, item_check::output))
      return list_refused(rt, settings, json_items_end::items, broken->output_message, i);
  }
  size_t len = 0;
  char *text =
      yyjson_val_write_opts(items, YYJSON_WRITE_NOFLAG, &kelvor__yyjson_alc, &len, nullptr);
  if (text == nullptr) return kelvor__fail_oom();
  kelvor__take_result(text, len);  // written with the library's allocator, NUL-terminated
  return KELVOR_OK;
}

// The list output, read in place in the handler's buffer one item at a
// time, so that no document of the whole output stands beside the buffer.
// A plain item (json_items_walk::next_element) is judged from its members
// as the scan meets them and kept where it stands; any other is read by
// yyjson. A shorter output goes to list_stage_whole at its first item that
// is not plain, as long as nothing of the text has been changed. The
// answer is written over the text already read (unless it spilled).
int32_t list_stage_items(const char *rt, owned_text output, const kelvor__dict *settings) {
  char *text = output.text.get();
  json_block_alc read_alc;
  json_block_alc write_alc;
  json_items_walk walk(text, output.len, "items", true, read_alc);
  answer_writer answer(text, walk.offset() > 0 ? walk.offset() - 1 : 0);
  const bool whole_first = output.len < k_list_by_item_from;
  item_member_set members;
  // After an item that only yyjson reads, the next ones go to it at once,
  // one after the first such item and twice as many after each further one
  // (up to 64), so that an output of such items does not pay for a quick
  // scan giving up on each; a plain item ends the run.
  size_t skip = 0;
  size_t run = 0;
  const char *why = nullptr;
  size_t bad = 0;
  for (size_t i = 0;; ++i) {
    members.clear();
    json_quick_element plain;
    const bool try_quick = skip == 0;
    if (!try_quick) --skip;
    const json_next got = walk.next_element(members, &plain, try_quick);
    if (got == json_next::end) break;
    yyjson_val *item = nullptr;
    if (got == json_next::slow) {
      if (whole_first && !answer.touched && !walk.changed())
        return list_stage_whole(rt, output, settings);
      if (try_quick) skip = run = run == 0 ? 1 : (run < 64 ? run * 2 : 64);
      item = walk.read_element();
      if (item == nullptr) break;
    } else {
      run = 0;
    }
    if (why != nullptr) continue;  // the rest is only read to be judged
    const item_rule *broken = got == json_next::quick
                                  ? item_broken_rule(members, item_check::output)
                                  : item_broken_rule(item, item_check::output);
    if (broken != nullptr) {
      why = broken->output_message;
      bad = i;
    } else if (got == json_next::quick) {
      answer.put_plain(const_cast<char *>(plain.begin),
                       static_cast<size_t>(plain.end - plain.begin), plain.spaced);
    } else {
      answer.put(item, walk.offset(), write_alc.get());
    }
  }
  const json_items_end end = walk.finish();
  if (end != json_items_end::items || why != nullptr)
    return list_refused(rt, settings, end, why, bad);
  if (answer.out_of_memory) return kelvor__fail_oom();
  if (answer.spilled) {
    kelvor__sb_put(answer.spill.get(), "]", 1);
    if (answer.spill->oom != 0) return kelvor__fail_oom();
    const size_t n = answer.spill->len;
    kelvor__take_result(answer.spill.release(), n);
    return KELVOR_OK;
  }
  // The array's "]" lies at or after the write position, so the answer
  // ends inside the text; it moves to the buffer's start.
  text[answer.start] = '[';
  text[answer.len] = ']';
  const size_t n = answer.len + 1 - answer.start;
  // The answer moves into a block of its own size and the buffer goes back
  // at once, as every other block of the call does, rather than stand in
  // for the result with its unused, zero-filled rest (and keep the next
  // call's buffer from taking its place). Without memory for the copy the
  // buffer itself is the result, the same text.
  if (char *fitted = kelvor__memdup(text + answer.start, n)) {
    output.text.reset(fitted);
  } else {
    if (answer.start != 0) std::memmove(text, text + answer.start, n);
    text[n] = '\0';
  }
  kelvor__take_result(output.text.release(), n);
  return KELVOR_OK;
}

// The list output, read in place: the text is followed by the padding the
// reader needs (the buffer has room after it).
int32_t list_stage(const char *rt, owned_text output, const kelvor__dict *settings) {
  std::memset(output.text.get() + output.len, 0, YYJSON_PADDING_SIZE);
  return list_stage_items(rt, output, settings);
}

}  // namespace

int32_t output_stage(int op, const char *rt, owned_text output, kelvor__dict *settings,
                     const char *requested, owned_text canonical) {
  if (op == OP_VALIDATE) return validate_stage(rt, output.view(), settings, requested, canonical);

  if (op == OP_LIST) return list_stage(rt, output, settings);

  bool out_of_memory = false;
  json_doc doc(json_read(output.view(), &out_of_memory));
  if (!doc) {
    // Running out of memory is no fault of the handler's output.
    if (out_of_memory) return kelvor__fail_oom();
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: handler output is not JSON", rt,
                         k_opname[op]);
  }
  yyjson_val *root = yyjson_doc_get_root(doc.get());

  const char *why = op == OP_STREAM_URL ? stream_problem(root) : download_problem(root);
  if (why != nullptr)
    return fail_scrubbed(KELVOR_E_PROTOCOL, settings, "%s.%s: %s", rt, k_opname[op], why);
  return kelvor__set_result(output.text.get(), output.len);
}

}  // namespace kelvor
