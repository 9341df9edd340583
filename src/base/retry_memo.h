// The answers to the GETs of one record's attempts within a dispatch call.
// When a record answered E_BUFFER and is called again with a larger buffer,
// each GET it repeats (same transport record, same URL, the same how-manyth
// time in the attempt) is answered from the body received the first time
// instead of being sent again. The form POSTs of the built-in clients are
// remembered the same way, under a key made of their URL and body. Only successful answers are
// served; nothing is remembered outside a dispatch call's attempts, so a handler called directly
// (as the conformance runner does) sends every request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/threads.h"
#include "kelvor.h"

namespace kelvor {

// One remembered request: its answer when it succeeded, or a place holder
// for one that failed (or is still being sent), so that a later attempt's
// n-th GET of a URL meets the n-th answer of the attempt before.
struct retry_memo_entry {
  const kelvor_io *io;
  char *url;
  char *
      body;  // library copy, NUL-terminated and padded to be read in place; NULL while not answered
  size_t body_len;
  char *final_url;  // where the request ended, when the transport said; else NULL
  int64_t status;
  int used_in;  // the attempt that last met this entry
};

class retry_memo;

// The outcome of looking up one GET.
struct retry_memo_lookup {
  retry_memo *memo = nullptr;  // the memo that remembers this request, if any
  bool hit = false;
  int64_t status = 0;
  char *body = nullptr;       // on a hit: a library text the caller owns (NULL: no memory)
  char *final_url = nullptr;  // on a hit: a library text the caller owns, or NULL
  long slot = -1;             // on a miss: the entry that remembers this request, or -1
};

// The memo of one record's attempts. Dispatch keeps it on its stack while it
// calls one record; it is the active memo from construction to close() (or
// destruction), which frees every body and URL.
class retry_memo {
 public:
  // Opening and closing an empty memo (every call that sends no GET) is a
  // few stores; only remembered requests cost more.
  // The memo is the calling thread's, so calls on other threads neither
  // see nor serve its answers.
  explicit retry_memo(thread_block *thread)
      : thread_(thread), outer_(thread_ != nullptr ? thread_->memo : nullptr) {
    if (thread_ != nullptr) thread_->memo = this;
  }
  retry_memo() : retry_memo(this_thread()) {}
  ~retry_memo() { close(); }
  retry_memo(const retry_memo &) = delete;
  retry_memo &operator=(const retry_memo &) = delete;

  // Starts the next attempt (the first one included). On the last attempt
  // no call follows, so a served body is handed over rather than copied and
  // nothing new is remembered.
  void next_attempt(bool last) {
    ++attempt_;
    last_ = last;
  }
  void close() {
    if (!open_) return;
    open_ = false;
    if (items_ != nullptr) release();
    if (thread_ != nullptr) thread_->memo = outer_;
  }

  // Whether this is the attempt with the largest buffer, after which no
  // other follows.
  bool last() const { return last_; }

  retry_memo_lookup find(const kelvor_io *io, const char *url);
  void keep(long slot, int64_t status, const char *body, const char *final_url);

 private:
  void release();

  retry_memo_entry *items_ = nullptr;
  size_t count_ = 0;
  size_t cap_ = 0;
  int attempt_ = 0;
  bool last_ = false;
  bool broken_ = false;  // a request could not be remembered: serve nothing more
  bool open_ = true;
  thread_block *thread_;
  retry_memo *outer_;
};

// For io_get. Looks the GET up in the calling thread's active memo (a miss
// when none is open). On a hit the caller answers with the status and body; on a miss it
// sends the request and hands a successful answer to retry_memo_keep (a miss
// not kept stays remembered as failed, and is never served).
retry_memo_lookup retry_memo_find(const kelvor_io *io, const char *url);
void retry_memo_keep(const retry_memo_lookup &at, int64_t status, const char *body,
                     const char *final_url = nullptr);

// Whether the handler running is in a dispatch attempt after which, should
// it answer E_BUFFER, dispatch calls it again with a larger buffer.
inline bool retry_follows() {
  const thread_block *t = this_thread();
  return t != nullptr && t->memo != nullptr && !t->memo->last();
}

}  // namespace kelvor
