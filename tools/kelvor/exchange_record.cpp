// --record: requests and answers written as a replayable route table with
// the settings' secrets as placeholders (see exchange_record.h).
#include "exchange_record.h"

#include <yyjson.h>

#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "input.h"
#include "kelvor.h"
#include "output.h"
#include "shared/runner_secret_words.h"

namespace kelvor_tool {
namespace {

using doc_ptr = std::unique_ptr<yyjson_doc, void (*)(yyjson_doc *)>;
using mut_doc_ptr = std::unique_ptr<yyjson_mut_doc, void (*)(yyjson_mut_doc *)>;

struct secret {
  std::string value;
  std::string placeholder;
};

// The string values of the settings that either key rule calls secret (at
// least 4 bytes), each with its placeholder "kelvor-secret-N".
std::vector<secret> secrets_of(yyjson_doc *settings) {
  // The root must be an object, which write checks before calling. Values that are not strings are
  // passed over.
  std::vector<secret> out;
  yyjson_val *root = yyjson_doc_get_root(settings);
  size_t i, max;
  yyjson_val *k, *v;
  yyjson_obj_foreach(root, i, max, k, v) {
    // The length is in bytes: "abc" is left alone, "abcd" can count as a secret. Masking very
    // short values would also hit unrelated text.
    if (!yyjson_is_str(v) || yyjson_get_len(v) < 4) continue;
    std::string key(yyjson_get_str(k), yyjson_get_len(k));
    // One rule saying yes is enough; a member is skipped only when both say no.
    if (kelvor_is_secret_key(key.c_str()) != 1 && !kelvor::runner_secret_key(key)) continue;
    // The number is taken from the list's size before the push, so the first secret found gets 1
    // and skipped members use up no number. Two members with the same value each get an entry.
    out.push_back({std::string(yyjson_get_str(v), yyjson_get_len(v)),
                   "kelvor-secret-" + std::to_string(out.size() + 1)});
  }
  return out;
}

// The text with every secret, in every form the library's scrubber masks,
// replaced by its placeholder (kelvor_scrub_mask with the secret alone);
// pieces between NUL bytes are masked one by one.
std::string masked(const std::string &text, const std::vector<secret> &secrets) {
  // Each secret makes a full pass over the text left by the pass before it, in the order of the
  // settings document.
  std::string out = text;
  for (const secret &s : secrets) {
    if (s.value.empty()) continue;
    // A one-member settings document, under a key meant to count as secret, limits the pass to
    // this value. json_quote keeps quotes and backslashes in the value from breaking the JSON.
    const std::string settings = "{\"password\":" + json_quote(s.value) + "}";
    std::string next;
    // The bound is <= so that the piece after a trailing NUL, or an empty text, is still handled.
    // For "a\0b" (size 3) the pieces start at 0 and 2; then at becomes 4 and the loop ends.
    for (size_t at = 0; at <= out.size();) {
      size_t nul = out.find('\0', at);
      if (nul == std::string::npos) nul = out.size();
      const std::string piece = out.substr(at, nul - at);
      if (kelvor_scrub_mask(piece.c_str(), settings.c_str(), s.placeholder.c_str()) != KELVOR_OK)
        throw tool_failure(k_exit_failed, "--record: the secrets could not be masked (" +
                                              std::string(kelvor_last_error()) + ")");
      // The result is taken by its length, before the next library call can replace it.
      next.append(kelvor_result(), static_cast<size_t>(kelvor_result_len()));
      // Only a real NUL is put back; at the end of the text nul equals the size and nothing is
      // added.
      if (nul < out.size()) next += '\0';
      at = nul + 1;
    }
    out = std::move(next);
  }
  return out;
}

void write_text(const std::string &path, const std::string &text) {
  // Opening with "w" empties the file, so write has to read an earlier table before it gets here.
  FILE *f = std::fopen(path.c_str(), "w");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Saved before fclose, which can change errno and hide the first error.
  int err = errno;
  // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
  // The file is closed even after a short write.
  if (f != nullptr && std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok)
    throw tool_failure(k_exit_write, "--record: cannot write " + path + ": " + std::strerror(err));
}

// Copies the bytes into memory owned by d, so callers may pass temporaries such as the result of
// masked. The explicit length keeps NUL bytes.
yyjson_mut_val *text_val(yyjson_mut_doc *d, const std::string &s) {
  return yyjson_mut_strncpy(d, s.data(), s.size());
}

// An object of header names and values, the values masked.
yyjson_mut_val *headers_val(yyjson_mut_doc *d,
                            const std::vector<std::pair<std::string, std::string>> &headers,
                            const std::vector<secret> &secrets) {
  yyjson_mut_val *o = yyjson_mut_obj(d);
  // Members are appended without a lookup, so a header that occurs twice is written twice.
  for (const auto &[name, value] : headers)
    yyjson_mut_obj_add(o, text_val(d, name), text_val(d, masked(value, secrets)));
  return o;
}

// The answer members of a route or a "posts" element: the answer, where it
// ended when that was elsewhere, and the response headers it gave.
void add_answer(yyjson_mut_doc *d, yyjson_mut_val *o, const std::string &url, int32_t rc,
                int64_t status, const std::string &body, const std::string &err,
                const exchange_extras &x, const std::vector<secret> &secrets) {
  // A failed exchange gets "fail" and nothing else. write looks for "code" or "fail" to tell
  // whether a route already has its GET answer.
  if (rc != 0) {
    yyjson_mut_obj_add_val(d, o, "fail", text_val(d, err.empty() ? "no answer" : err));
    return;
  }
  yyjson_mut_obj_add_int(d, o, "code", status);
  // body and err arrive already masked, while final_url and the headers are masked here. The
  // comparison below uses the raw URLs on both sides.
  yyjson_mut_obj_add_val(d, o, "body", text_val(d, body));
  if (!x.final_url.empty() && x.final_url != url)
    yyjson_mut_obj_add_val(d, o, "final_url", text_val(d, masked(x.final_url, secrets)));
  if (!x.response_headers.empty())
    yyjson_mut_obj_add(o, yyjson_mut_str(d, "response_headers"),
                       headers_val(d, x.response_headers, secrets));
}

// A new route for key, with the headers its request sent as its rule.
yyjson_mut_val *new_route(yyjson_mut_doc *d, yyjson_mut_val *root, const std::string &key,
                          const exchange_extras &x, const std::vector<secret> &secrets) {
  // Call this only after looking key up without success, as adding does not replace an existing
  // member. The key must already be masked. The request headers come from the exchange that
  // creates the route; later ones leave them as they are.
  yyjson_mut_val *route = yyjson_mut_obj(d);
  yyjson_mut_obj_add(root, text_val(d, key), route);
  if (!x.request_headers.empty())
    yyjson_mut_obj_add(route, yyjson_mut_str(d, "request_headers"),
                       headers_val(d, x.request_headers, secrets));
  return route;
}

}  // namespace

void exchange_recorder::add(const char *url, const std::optional<std::string> &post_body,
                            int32_t rc, int64_t status, const char *body, const char *err,
                            const exchange_extras &extras) {
  // Null pointers become empty strings, and only the text that fits rc is kept: the body for 0,
  // the error otherwise. The log holds unmasked text; masking happens in write.
  log_.push_back({url != nullptr ? url : "", post_body, rc, status,
                  rc == 0 && body != nullptr ? body : "", rc != 0 && err != nullptr ? err : "",
                  extras});
}

void exchange_recorder::write(const std::string &path, const std::string &settings) const {
  // The settings are checked before any file is touched, so a bad document leaves an earlier table
  // as it was.
  doc_ptr sdoc(yyjson_read(settings.data(), settings.size(), 0), yyjson_doc_free);
  if (!sdoc || !yyjson_is_obj(yyjson_doc_get_root(sdoc.get())))
    usage_failure("--record: the settings are not a JSON object");
  const std::vector<secret> secrets = secrets_of(sdoc.get());

  mut_doc_ptr out(yyjson_mut_doc_new(nullptr), yyjson_mut_doc_free);
  if (!out) throw std::bad_alloc();
  yyjson_mut_doc *d = out.get();
  // A table this command wrote before (an earlier run) is kept; its routes
  // come first.
  std::string before;
  doc_ptr old(nullptr, yyjson_doc_free);
  if (read_file(path, before, input_kind::routes))
    old.reset(yyjson_read(before.data(), before.size(), 0));
  // The old table is copied deeply into d, so it can be extended. Text that does not parse, or
  // whose root is not an object, gives way to an empty table.
  yyjson_mut_val *root = old && yyjson_is_obj(yyjson_doc_get_root(old.get()))
                             ? yyjson_val_mut_copy(d, yyjson_doc_get_root(old.get()))
                             : yyjson_mut_obj(d);
  yyjson_mut_doc_set_root(d, root);
  for (const exchange &e : log_) {
    // Looking up by the masked URL lets a later run find the routes an earlier run stored, since
    // those keys hold placeholders too.
    std::string key = masked(e.url, secrets);
    yyjson_mut_val *route = yyjson_mut_obj_getn(root, key.data(), key.size());
    if (!e.post_body) {
      // The first answer to a URL is the one replayed.
      if (route != nullptr && yyjson_mut_obj_size(route) > 0 &&
          (yyjson_mut_obj_get(route, "code") != nullptr ||
           yyjson_mut_obj_get(route, "fail") != nullptr))
        continue;
      // A route can exist without a GET answer, for example when only a POST made it; the answer
      // is then added beside its "posts".
      if (route == nullptr) route = new_route(d, root, key, e.extras, secrets);
      add_answer(d, route, e.url, e.rc, e.status, masked(e.body, secrets), masked(e.err, secrets),
                 e.extras, secrets);
      continue;
    }
    // A POST: answered by its body, from the route's "posts".
    if (route == nullptr) route = new_route(d, root, key, e.extras, secrets);
    yyjson_mut_val *posts = yyjson_mut_obj_get(route, "posts");
    if (!yyjson_mut_is_arr(posts)) {
      posts = yyjson_mut_arr(d);
      yyjson_mut_obj_add(route, yyjson_mut_str(d, "posts"), posts);
    }
    // Stored request bodies are masked, so this one is masked before it is compared with them.
    std::string request = masked(*e.post_body, secrets);
    bool seen = false;
    size_t i, max;
    yyjson_mut_val *p;
    yyjson_mut_arr_foreach(posts, i, max, p) {
      const char *rb = yyjson_mut_get_str(yyjson_mut_obj_get(p, "request_body"));
      if (rb != nullptr && request == std::string_view(rb, yyjson_mut_get_len(yyjson_mut_obj_get(
                                                               p, "request_body"))))
        seen = true;
    }
    // The first answer to a body wins: posting "a=1" twice to one URL leaves one element.
    if (seen) continue;
    yyjson_mut_val *answer = yyjson_mut_arr_add_obj(d, posts);
    yyjson_mut_obj_add_val(d, answer, "request_body", text_val(d, request));
    add_answer(d, answer, e.url, e.rc, e.status, masked(e.body, secrets), masked(e.err, secrets),
               e.extras, secrets);
  }
  size_t len = 0;
  // The text is allocated with malloc, as the document uses the default allocator, and is released
  // with free once copied.
  char *text = yyjson_mut_write(d, YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
  if (text == nullptr) throw std::bad_alloc();
  std::string table(text, len);
  std::free(text);
  // The table goes first; if this throws, the settings file is not written.
  write_text(path, table + "\n");

  // The settings with the same placeholders.
  mut_doc_ptr sout(yyjson_mut_doc_new(nullptr), yyjson_mut_doc_free);
  if (!sout) throw std::bad_alloc();
  yyjson_mut_val *sroot = yyjson_mut_obj(sout.get());
  yyjson_mut_doc_set_root(sout.get(), sroot);
  size_t i, max;
  yyjson_val *k, *v;
  yyjson_obj_foreach(yyjson_doc_get_root(sdoc.get()), i, max, k, v) {
    // All string values are masked, not just the secret ones, so a URL setting that contains a
    // token gets the same placeholder as in the table.
    yyjson_mut_val *value =
        yyjson_is_str(v)
            ? text_val(sout.get(),
                       masked(std::string(yyjson_get_str(v), yyjson_get_len(v)), secrets))
            : yyjson_val_mut_copy(sout.get(), v);
    yyjson_mut_obj_add(sroot, yyjson_val_mut_copy(sout.get(), k), value);
  }
  text = yyjson_mut_write(sout.get(), YYJSON_WRITE_PRETTY_TWO_SPACES, &len);
  if (text == nullptr) throw std::bad_alloc();
  std::string doc(text, len);
  std::free(text);
  write_text(path + ".settings.json", doc + "\n");
}

}  // namespace kelvor_tool
