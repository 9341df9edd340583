// The thread blocks (one per calling thread, on one list) and the lock over
// the shared state.
#include "base/threads.h"

#include <pthread.h>

#include <atomic>

#include "base/alloc.h"
#include "base/status.h"
#include "kelvor.h"

#if defined(KELVOR_STATIC_LIBSTDCXX)
// GCC's C++ runtime, when it is linked into the library, keeps an emergency
// pool for exceptions (about 71 KiB from malloc) that only this call frees:
// without it each load and unload of the library would leave one behind.
namespace __gnu_cxx {
void __freeres() noexcept;
}  // namespace __gnu_cxx
#endif

namespace {

using kelvor::thread_block;

pthread_once_t s_once = PTHREAD_ONCE_INIT;
pthread_key_t s_key;
// Set once the key exists, cleared when the library is unloaded.
std::atomic<bool> s_key_ok{false};

// Every live block, so that unloading frees those of threads still running.
pthread_mutex_t s_list_lock = PTHREAD_MUTEX_INITIALIZER;
thread_block *s_blocks = nullptr;

// Of the default kind, which lets a reader in while a change waits: a
// transport that waits for a dispatch on another thread cannot deadlock
// against a change waiting for the transport's own dispatch.
pthread_rwlock_t s_shared = PTHREAD_RWLOCK_INITIALIZER;

void unlink_block(thread_block *t) {
  if (t->prev != nullptr)
    t->prev->next = t->next;
  else
    s_blocks = t->next;
  if (t->next != nullptr) t->next->prev = t->prev;
}

void release_block(thread_block *t) {
  kelvor::slot_release(&t->slot[0]);
  kelvor::slot_release(&t->slot[1]);
  kelvor__free_uncounted(t);
}

// The key's destructor: the thread ended.
void thread_ended(void *p) {
  auto *t = static_cast<thread_block *>(p);
  pthread_mutex_lock(&s_list_lock);
  unlink_block(t);
  pthread_mutex_unlock(&s_list_lock);
  release_block(t);
}

void make_key() {
  s_key_ok.store(pthread_key_create(&s_key, thread_ended) == 0, std::memory_order_release);
}

// Unloading the library (dlclose, or the end of the process): no thread
// reaches the key's destructor any more, and every block is freed.
__attribute__((destructor)) void unload() {
#if defined(KELVOR_STATIC_LIBSTDCXX)
  __gnu_cxx::__freeres();
#endif
  if (!s_key_ok.exchange(false)) return;
  pthread_key_delete(s_key);
  pthread_mutex_lock(&s_list_lock);
  thread_block *t = s_blocks;
  s_blocks = nullptr;
  pthread_mutex_unlock(&s_list_lock);
  while (t != nullptr) {
    thread_block *next = t->next;
    release_block(t);
    t = next;
  }
}

thread_block *new_block() {
  auto *t = static_cast<thread_block *>(kelvor__calloc_uncounted(1, sizeof(thread_block)));
  if (t == nullptr) return nullptr;
  if (pthread_setspecific(s_key, t) != 0) {
    kelvor__free_uncounted(t);
    return nullptr;
  }
  pthread_mutex_lock(&s_list_lock);
  t->next = s_blocks;
  if (s_blocks != nullptr) s_blocks->prev = t;
  s_blocks = t;
  pthread_mutex_unlock(&s_list_lock);
  return t;
}

}  // namespace

namespace kelvor {

thread_block *this_thread() {
  // Once the key exists a call costs one load and the key's lookup.
  if (!s_key_ok.load(std::memory_order_acquire)) {
    pthread_once(&s_once, make_key);
    if (!s_key_ok.load(std::memory_order_acquire)) return nullptr;
  }
  auto *t = static_cast<thread_block *>(pthread_getspecific(s_key));
  return t != nullptr ? t : new_block();
}

status_slot *this_slot() {
  thread_block *t = this_thread();
  return t != nullptr ? &t->slot[t->op_depth > 0 ? 1 : 0] : nullptr;
}

op_scope::~op_scope() {
  if (t_ != nullptr && --t_->op_depth == 0) slot_release(&t_->slot[1]);
}

shared_lock::shared_lock(thread_block *t) : t_(t), taken_(t_ == nullptr || t_->shared_depth == 0) {
  if (taken_) pthread_rwlock_rdlock(&s_shared);
  if (t_ != nullptr) ++t_->shared_depth;
}

shared_lock::~shared_lock() {
  if (t_ != nullptr) --t_->shared_depth;
  if (taken_) pthread_rwlock_unlock(&s_shared);
}

exclusive_lock::exclusive_lock() { pthread_rwlock_wrlock(&s_shared); }

exclusive_lock::~exclusive_lock() { pthread_rwlock_unlock(&s_shared); }

int32_t refuse_inside(const thread_block *t, const char *name) {
  if (t == nullptr || t->op_depth == 0) return KELVOR_OK;
  return kelvor__fail(KELVOR_E_CONFIG, "%s called from inside a handler operation", name);
}

}  // namespace kelvor

extern "C" int32_t kelvor__refuse_inside(const char *name) {
  return kelvor::refuse_inside(kelvor::this_thread(), name);
}
