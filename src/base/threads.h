// What each thread owns and what all threads share.
//
// Every thread that calls the library has a block of its own: the status,
// error text, current and retired results of its calls, a second set of the
// same for the calls a handler or transport makes back into the library
// while an operation runs on that thread (so they leave the outer call's
// status and result untouched), the depth of running operations, the GET
// memo of the dispatch in progress and the fixture transport's last URL.
// The block is found through a POSIX thread key, made at the thread's first
// call, freed by the key's destructor when the thread ends, and kept on one
// list that unloading the library frees.
//
// The registry, the installed transport, the identifier seed and the
// fixture routes are shared by all threads under one reader/writer lock:
// dispatch and the other readers hold it shared for their whole call, and
// the calls that change that state hold it exclusive, so a change waits for
// the calls that are running. A thread that holds it shared (a handler's
// call back into a query) does not take it again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/limits.h"

namespace kelvor {

class retry_memo;

// The status, error text and results of one call level of a thread.
struct status_slot {
  int32_t code;
  char error[k_error_text_size];
  char *result;
  size_t result_len;
  char *retired[k_retired_results];
  int32_t retired_count;
};

struct thread_block {
  // [0]: the thread's own calls; [1]: calls made from inside an operation.
  status_slot slot[2];
  int32_t op_depth;      // handler operations running on this thread
  int32_t shared_depth;  // holds of the shared lock by this thread
  retry_memo *memo;      // the retry memo of the record being called, or NULL
  char last_url[k_last_url_size];
  uint32_t last_url_epoch;  // the fixture reset count when last_url was written
  thread_block *prev;
  thread_block *next;
};

// The calling thread's block, made at its first call. NULL only when no
// memory was left for it (or after the library was unloaded): such a thread
// reads "out of memory" as its status and no result.
thread_block *this_thread();

// The status slot the calling thread's calls report to: the inner one while
// an operation runs on the thread. NULL as for this_thread.
status_slot *this_slot();

// Frees the slot's results and clears its code and error text.
void slot_release(status_slot *s);

// While it lives, an operation of a handler runs on this thread: calls
// back into the library report to the inner slot, and the calls that would
// change shared state or dispatch again are refused. The inner slot's
// results are freed when the outermost operation ends.
class op_scope {
 public:
  // t NULL (a thread without a block) marks nothing.
  explicit op_scope(thread_block *t) : t_(t) {
    if (t_ != nullptr) ++t_->op_depth;
  }
  ~op_scope();
  op_scope(const op_scope &) = delete;
  op_scope &operator=(const op_scope &) = delete;

 private:
  thread_block *t_;
};

// The shared lock, taken unless this thread holds it already (t: the
// calling thread's block, when the caller has it at hand).
class shared_lock {
 public:
  shared_lock() : shared_lock(this_thread()) {}
  explicit shared_lock(thread_block *t);
  ~shared_lock();
  shared_lock(const shared_lock &) = delete;
  shared_lock &operator=(const shared_lock &) = delete;

 private:
  thread_block *t_;
  bool taken_;
};

// The exclusive lock: waits until no call holds the shared lock. Never taken
// by a thread that holds the shared lock (every caller refuses to run from
// inside an operation first).
class exclusive_lock {
 public:
  exclusive_lock();
  ~exclusive_lock();
  exclusive_lock(const exclusive_lock &) = delete;
  exclusive_lock &operator=(const exclusive_lock &) = delete;
};

// kelvor__refuse_inside for a caller that has the calling thread's block
// (t, NULL for none) at hand.
int32_t refuse_inside(const thread_block *t, const char *name);

}  // namespace kelvor

extern "C" {
// 0 when the exported function named may run on this thread; E_CONFIG with
// "<name> called from inside a handler operation" (reported to the inner
// slot) when an operation is running on it. A thread without a block runs
// no operation, so it is never refused.
int32_t kelvor__refuse_inside(const char *name);
}
