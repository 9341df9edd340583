// The retry memo of one record's attempts within a dispatch call.
#include "base/retry_memo.h"

#include <cstring>

#include "base/alloc.h"
#include "base/json_stream.h"

namespace kelvor {

void retry_memo::release() {
  for (size_t i = 0; i < count_; ++i) {
    kelvor__free(items_[i].url);
    kelvor__free(items_[i].body);
    kelvor__free(items_[i].final_url);
  }
  kelvor__free(items_);
  items_ = nullptr;
  count_ = cap_ = 0;
}

retry_memo_lookup retry_memo::find(const kelvor_io *io, const char *url) {
  retry_memo_lookup r;
  if (broken_) return r;
  r.memo = this;
  for (size_t i = 0; i < count_; ++i) {
    retry_memo_entry &e = items_[i];
    if (e.io != io || e.used_in == attempt_ || std::strcmp(e.url, url) != 0) continue;
    e.used_in = attempt_;
    if (e.body == nullptr) {  // failed before: send it again, and remember the answer here
      r.slot = last_ ? -1 : static_cast<long>(i);
      return r;
    }
    r.hit = true;
    r.status = e.status;
    if (last_) {
      r.body = e.body;
      e.body = nullptr;
      r.final_url = e.final_url;
      e.final_url = nullptr;
    } else {
      r.body = json_text_copy(e.body, e.body_len);
      if (e.final_url != nullptr) {
        r.final_url = kelvor__memdup(e.final_url, std::strlen(e.final_url));
        // A hit that cannot say where it ended is no answer.
        if (r.final_url == nullptr) {
          kelvor__free(r.body);
          r.body = nullptr;
        }
      }
    }
    return r;
  }
  if (last_) return r;
  // A request no attempt has sent yet: its place holder, in sending order.
  if (count_ == cap_) {
    size_t cap = cap_ == 0 ? 4 : cap_ * 2;
    auto *grown = static_cast<retry_memo_entry *>(kelvor__realloc(items_, cap * sizeof *items_));
    if (grown == nullptr) {
      broken_ = true;
      return r;
    }
    items_ = grown;
    cap_ = cap;
  }
  char *copy = kelvor__memdup(url, std::strlen(url));
  if (copy == nullptr) {
    broken_ = true;
    return r;
  }
  items_[count_] = retry_memo_entry{io, copy, nullptr, 0, nullptr, 0, attempt_};
  r.slot = static_cast<long>(count_++);
  return r;
}

void retry_memo::keep(long slot, int64_t status, const char *body, const char *final_url) {
  if (slot < 0 || broken_) return;
  retry_memo_entry &e = items_[slot];
  kelvor__free(e.final_url);
  e.final_url = nullptr;
  if (final_url != nullptr) {
    e.final_url = kelvor__memdup(final_url, std::strlen(final_url));
    if (e.final_url == nullptr) return;
  }
  size_t len = std::strlen(body);
  e.body = json_text_copy(body, len);
  // Without its body the entry stays a failed one: sent again next time.
  e.body_len = e.body != nullptr ? len : 0;
  e.status = status;
}

retry_memo_lookup retry_memo_find(const kelvor_io *io, const char *url) {
  thread_block *t = this_thread();
  return t != nullptr && t->memo != nullptr ? t->memo->find(io, url) : retry_memo_lookup{};
}

void retry_memo_keep(const retry_memo_lookup &at, int64_t status, const char *body,
                     const char *final_url) {
  if (at.memo != nullptr) at.memo->keep(at.slot, status, body, final_url);
}

}  // namespace kelvor
