// The fixture transport: kelvor_fake_io_load of fuzzed routes, then GET and
// POST answers for the fuzzed URL and for every key of the table. Each
// answer is held to the route rules (first exact key, else the first "*";
// a string "fail" fails, an integer "code" is the status, a string "body"
// the body; a POST is answered by the route's recorded POST of its body, or
// fails when the route records POSTs and has no answer of its own), read
// independently from yyjson's view of the same table.
// A route whose "request_headers" names any header is passed over: these
// requests send none. Input: routes NUL URL.
#include <cstring>
#include <string>
#include <string_view>

#include <yyjson.h>

#include "fuzz_common.h"

namespace {

// yyjson's own lookup (the first member named name; NULL for no object),
// independent of the library's reading helpers.
yyjson_val *first(yyjson_val *obj, std::string_view name) {
  return yyjson_obj_getn(obj, name.data(), name.size());
}

struct answer {
  int32_t rc = 0;
  int64_t status = 404;
  std::string body;
  std::string err;
};

// The first member named name that a request without headers meets: one
// whose "request_headers" is no object with members.
yyjson_val *first_met(yyjson_val *obj, std::string_view name) {
  size_t i, max;
  yyjson_val *k, *v;
  yyjson_obj_foreach(obj, i, max, k, v) {
    if (std::string_view(yyjson_get_str(k), yyjson_get_len(k)) != name) continue;
    yyjson_val *rule = yyjson_is_obj(v) ? first(v, "request_headers") : nullptr;
    if (!yyjson_is_obj(rule) || yyjson_obj_size(rule) == 0) return v;
  }
  return nullptr;
}

// The error text of a POST that no recorded body answers: the URL and the
// first 32 bytes of at most three recorded bodies.
std::string no_post_matches(yyjson_val *posts, const std::string &url) {
  std::string t = "no recorded POST matches this body (" + url + "; recorded:";
  size_t i, max;
  yyjson_val *item;
  yyjson_arr_foreach(posts, i, max, item) {
    if (i == 3) {
      t += " ...";
      break;
    }
    yyjson_val *want = first(item, "request_body");
    if (!yyjson_is_str(want)) continue;
    const std::string_view b(yyjson_get_str(want), yyjson_get_len(want));
    t += i == 0 ? " \"" : ", \"";
    t += b.substr(0, 32);
    t += b.size() > 32 ? "...\"" : "\"";
  }
  return t + ")";
}

// For a POST (these send an empty body and no headers): the first recorded
// POST of the route's "posts" array whose "request_body" is empty and whose
// header rule is empty answers; a route with such an array and no answer of
// its own ("code", "body" or "fail") fails; otherwise the route answers.
yyjson_val *post_route(yyjson_val *route, const std::string &url, answer &a) {
  if (!yyjson_is_obj(route)) return route;
  yyjson_val *posts = first(route, "posts");
  size_t i, max;
  yyjson_val *item;
  yyjson_arr_foreach(posts, i, max, item) {
    yyjson_val *want = first(item, "request_body");
    yyjson_val *rule = first(item, "request_headers");
    if (yyjson_is_str(want) && yyjson_get_len(want) == 0 &&
        (!yyjson_is_obj(rule) || yyjson_obj_size(rule) == 0))
      return item;
  }
  const bool own = first(route, "code") || first(route, "body") || first(route, "fail");
  if (!yyjson_is_arr(posts) || own) return route;
  a.rc = -1;
  a.err = no_post_matches(posts, url);
  return nullptr;
}

answer expected(yyjson_doc *table, const std::string &url, bool post) {
  answer a;
  yyjson_val *root = table ? yyjson_doc_get_root(table) : nullptr;
  yyjson_val *route = root && yyjson_obj_size(root) > 0 ? first_met(root, url) : nullptr;
  if (route == nullptr && root && yyjson_obj_size(root) > 0) route = first_met(root, "*");
  if (route == nullptr) return a;  // 404, empty body
  if (post && (route = post_route(route, url, a)) == nullptr) return a;
  bool members = yyjson_is_obj(route) && yyjson_obj_size(route) > 0;
  yyjson_val *fail = members ? first(route, "fail") : nullptr;
  if (yyjson_is_str(fail)) {
    a.rc = -1;
    a.err = std::string(yyjson_get_str(fail), yyjson_get_len(fail)) + " (" + url + ")";
    return a;
  }
  a.status = 200;
  yyjson_val *code = members ? first(route, "code") : nullptr;
  if (yyjson_is_sint(code)) a.status = yyjson_get_sint(code);
  if (yyjson_is_uint(code)) a.status = static_cast<int64_t>(yyjson_get_uint(code));
  yyjson_val *body = members ? first(route, "body") : nullptr;
  if (yyjson_is_str(body)) a.body.assign(yyjson_get_str(body), yyjson_get_len(body));
  return a;
}

void ask(yyjson_doc *table, const std::string &url, bool post) {
  const kelvor_io *io = kelvor_fake_io();
  const int32_t calls = kelvor_fake_io_calls();
  char *body = nullptr;
  char *err = nullptr;
  int64_t status = -12345;
  int32_t rc = post ? io->post(io->ctx, url.c_str(), 0, 0, &body, &status, &err)
                    : io->get(io->ctx, url.c_str(), &body, &status, &err);
  // The transport matches the URL as a C text: up to its first NUL.
  answer want = expected(table, url.substr(0, url.find('\0')), post);
  fuzz::check(kelvor_fake_io_calls() == calls + 1, "call not counted");
  std::string c_url = url.substr(0, url.find('\0'));
  fuzz::check(std::string(kelvor_fake_io_last_url()) == c_url.substr(0, 2047), "last URL");
  fuzz::check(rc == want.rc, "result");
  if (rc == 0) {
    fuzz::check(status == want.status, "status");
    fuzz::check(body != nullptr &&
                    std::string(body, strlen(body)) == want.body.substr(0, want.body.find('\0')),
                "body");
    fuzz::check(err == nullptr, "error text with an answer");
  } else {
    fuzz::check(body == nullptr && status == -12345, "body or status with a failure");
    // A text of body, fail and URL holding a NUL reads up to it, like the
    // transport's own formatting.
    fuzz::check(err != nullptr && std::string(err) == want.err.substr(0, want.err.find('\0')),
                "error text", err ? err : "(null)");
  }
  io->free(io->ctx, body);
  io->free(io->ctx, err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const long long live = kelvor__alloc_live();
  std::vector<std::string> p = fuzz::split(data, size, 2);
  const int32_t rc = kelvor_fake_io_load(p[0].c_str());
  yyjson_doc *table = yyjson_read(p[0].c_str(), std::strlen(p[0].c_str()), 0);
  const bool object = table != nullptr && yyjson_is_obj(yyjson_doc_get_root(table));
  fuzz::check((rc == 0) == object, "load and yyjson disagree", kelvor_last_error());
  if (rc != 0) {
    fuzz::check(std::strcmp(kelvor_last_error(), "fake io: routes must be a JSON object") == 0,
                "load message", kelvor_last_error());
    yyjson_doc_free(table);
    table = nullptr;
  }
  ask(table, p[1], false);
  ask(table, p[1], true);
  ask(table, "", false);
  if (table != nullptr) {
    yyjson_obj_iter it = yyjson_obj_iter_with(yyjson_doc_get_root(table));
    int n = 0;
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
      if (++n > 16) break;
      ask(table, std::string(yyjson_get_str(k), yyjson_get_len(k)), n % 2 == 0);
    }
  }
  yyjson_doc_free(table);
  // A load short of memory keeps the table it had.
  fuzz::fail_allocation(1 + static_cast<long long>(size % 7));
  int32_t rc2 = kelvor_fake_io_load(p[0].c_str());
  fuzz::fail_allocation(0);
  if (rc2 != rc)
    fuzz::check(rc2 == KELVOR_E_CONFIG && std::strcmp(kelvor_last_error(), "out of memory") == 0,
                "load short of memory", kelvor_last_error());
  fuzz::end_of_input(live);
  return 0;
}
