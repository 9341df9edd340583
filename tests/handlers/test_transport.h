// A transport for unit tests: answers from a table of URLs, records the URLs
// it was asked for, and checks that every text it handed out comes back
// through its free exactly once.
#pragma once

#include "support/json_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelvor.h"

namespace test {

struct reply {
  int32_t rc = 0;
  int64_t status = 200;
  const char *body = nullptr;  // NULL: no body
  const char *err = nullptr;   // NULL: no error text
};

class test_transport {
 public:
  std::map<std::string, reply> routes;
  reply fallback{0, 404, nullptr, nullptr};
  std::vector<std::string> urls;
  // POSTs, once enable_post() gave the record a post member: answered by
  // "URL BODY" (the URL, a space, the request body), else by post_fallback,
  // and recorded the same way in posts.
  std::map<std::string, reply> post_routes;
  reply post_fallback{-1, 0, nullptr, nullptr};
  std::vector<std::string> posts;
  int handed = 0;     // texts given out
  int released = 0;   // texts given back through free
  int bad_frees = 0;  // free of a pointer not outstanding (double or foreign)

  // with_free false: the record has no free member, so the library must
  // release with the C library's free (checked by the sanitizer build).
  explicit test_transport(bool with_free = true)
      : io_{this, &get, nullptr, with_free ? &release : nullptr} {}
  test_transport(const test_transport &) = delete;
  test_transport &operator=(const test_transport &) = delete;
  ~test_transport() {
    for (void *p : outstanding_) std::free(p);
  }

  const kelvor_io *io() const { return &io_; }
  void enable_post() { io_.post = &post; }
  // Every text handed out came back exactly once.
  bool balanced() const { return outstanding_.empty() && bad_frees == 0; }
  void forget_outstanding() { outstanding_.clear(); }

 private:
  kelvor_io io_;
  std::set<void *> outstanding_;

  char *hand_out(const char *s) {
    if (s == nullptr) return nullptr;
    char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
    std::strcpy(p, s);
    if (io_.free != nullptr) outstanding_.insert(p);
    ++handed;
    return p;
  }

  static int32_t get(void *ctx, const char *url, char **body, int64_t *status, char **err) {
    auto *self = static_cast<test_transport *>(ctx);
    self->urls.emplace_back(url);
    auto it = self->routes.find(url);
    const reply &r = it != self->routes.end() ? it->second : self->fallback;
    *body = self->hand_out(r.body);
    *status = r.status;
    if (err != nullptr) *err = self->hand_out(r.err);
    return r.rc;
  }

  // The request arguments: the body's address and its length.
  static int32_t post(void *ctx, const char *url, uintptr_t arg1, uintptr_t arg2, char **body,
                      int64_t *status, char **err) {
    auto *self = static_cast<test_transport *>(ctx);
    std::string key = std::string(url) + " " +
                      std::string(reinterpret_cast<const char *>(arg1), static_cast<size_t>(arg2));
    self->posts.push_back(key);
    auto it = self->post_routes.find(key);
    const reply &r = it != self->post_routes.end() ? it->second : self->post_fallback;
    *body = self->hand_out(r.body);
    *status = r.status;
    if (err != nullptr) *err = self->hand_out(r.err);
    return r.rc;
  }

  static void release(void *ctx, void *p) {
    auto *self = static_cast<test_transport *>(ctx);
    if (self->outstanding_.erase(p) == 0) {
      ++self->bad_frees;
      return;
    }
    ++self->released;
    std::free(p);
  }
};

// A JSON object text from key/value pairs; a NULL value is written as null.
inline std::string json_object(std::initializer_list<std::pair<const char *, const char *>> kv) {
  std::string o = "{";
  for (auto &[k, v] : kv) {
    if (o.size() > 1) o += ',';
    o += test::json_quote(k) + ":" + (v ? test::json_quote(v) : std::string("null"));
  }
  return o + "}";
}

}  // namespace test
