// A transport for several threads at once: a fixed table of answers by URL
// (the "*" entry for every other URL), each body handed out as a fresh copy,
// and a count of the requests. A hook, when set, runs inside every request,
// on the requesting thread, before it is answered.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvor.h"
#include "reliability/routes.h"

namespace thr {

class scripted_io {
 public:
  explicit scripted_io(std::vector<rel::route> routes) : routes_(std::move(routes)) {}
  scripted_io(const scripted_io &) = delete;
  scripted_io &operator=(const scripted_io &) = delete;

  const kelvor_io *io() const { return &io_; }
  long requests() const { return requests_.load(); }
  // Not changed while requests run.
  void set_hook(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  static char *copy(const std::string &s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }

  int32_t answer(const char *url, char **body, int64_t *status) {
    requests_.fetch_add(1);
    if (hook_) hook_();
    const rel::route *hit = nullptr;
    for (const rel::route &r : routes_) {
      if (url != nullptr && r.url == url) {
        hit = &r;
        break;
      }
      if (hit == nullptr && r.url == "*") hit = &r;
    }
    if (hit == nullptr) return -1;
    *status = hit->code;
    *body = copy(hit->body);
    return *body != nullptr ? 0 : -1;
  }

  static int32_t get(void *ctx, const char *url, char **body, int64_t *status, char **) {
    return static_cast<scripted_io *>(ctx)->answer(url, body, status);
  }
  static int32_t post(void *ctx, const char *url, uintptr_t, uintptr_t, char **body,
                      int64_t *status, char **) {
    return static_cast<scripted_io *>(ctx)->answer(url, body, status);
  }

  const std::vector<rel::route> routes_;
  std::function<void()> hook_;
  std::atomic<long> requests_{0};
  const kelvor_io io_{this, get, post, nullptr};
};

}  // namespace thr
