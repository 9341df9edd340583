// The shared library loaded, used and unloaded 1,000 times, as test runners
// and plug-in hosts do: each time it registers records, loads fixture
// routes, validates through them, is called from a thread that ends before
// the unload and from one that outlives it, and holds a 1.5 MB result when it
// is unloaded. Unloading must free all of it: the heap in use (and the
// resident set) after the last cycle is within 1 MiB of what it was after
// the first fifty. Under AddressSanitizer the leak check at exit judges the
// same instead, since its allocator keeps freed blocks for a while.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kelvor.h"

#if defined(__SANITIZE_ADDRESS__)
#define KELVOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVOR_TEST_ASAN 1
#endif
#endif

namespace {

// A thread that runs the jobs it is given, one at a time, and lives for the
// whole test.
class worker {
 public:
  worker() : thread_([this] { loop(); }) {}
  ~worker() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> hold(lock_);
    job_ = std::move(job);
    wake_.notify_all();
    wake_.wait(hold, [this] { return !job_; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || job_; });
      if (stop_) return;
      job_();
      job_ = nullptr;
      wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stop_ = false;
  std::thread thread_;
};

template <class F>
F sym(void *lib, const char *name) {
  void *p = dlsym(lib, name);
  if (p == nullptr) ADD_FAILURE() << "no symbol " << name;
  return reinterpret_cast<F>(p);
}

// Bytes the C library's allocator has handed out and not taken back.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

size_t resident_bytes() {
  long pages = 0;
  long resident = 0;
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

const char k_routes[] =
    "{\"http://media.lan:8096/System/Info/"
    "Public\":{\"code\":200,\"body\":\"{\\\"Version\\\":\\\"10.9\\\"}\"}}";
const char k_jf[] = "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"media.lan\",\"ID\":\"x\"}";

void cycle(worker &outliving, const std::string &big) {
  void *lib = dlopen(KELVOR_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto reg = sym<int32_t (*)(const kelvor_handler *)>(lib, "kelvor_register");
  auto builtin = sym<int32_t (*)()>(lib, "kelvor_register_builtin");
  auto fake_handler = sym<const kelvor_handler *(*)(int32_t)>(lib, "kelvor_fake_handler");
  auto fake_io = sym<const kelvor_io *(*)()>(lib, "kelvor_fake_io");
  auto load = sym<int32_t (*)(const char *)>(lib, "kelvor_fake_io_load");
  auto set_io = sym<void (*)(const kelvor_io *)>(lib, "kelvor_set_io");
  auto validate = sym<int32_t (*)(const char *)>(lib, "kelvor_validate");
  auto normalize = sym<int32_t (*)(const char *)>(lib, "kelvor_settings_normalize");
  auto result_len = sym<int32_t (*)()>(lib, "kelvor_result_len");
  auto last_error = sym<const char *(*)()>(lib, "kelvor_last_error");

  ASSERT_EQ(reg(fake_handler(0)), 0) << last_error();
  ASSERT_EQ(builtin(), 0);
  ASSERT_EQ(load(k_routes), 0);
  set_io(fake_io());
  ASSERT_EQ(validate(k_jf), 0) << last_error();
  int32_t ended = -1;
  std::thread([&] {
    ended = validate(k_jf);
    if (ended == 0) ended = normalize(k_jf);
  }).join();
  ASSERT_EQ(ended, 0);
  int32_t outlived = -1;
  outliving.run([&] {
    outlived = validate(k_jf);
    if (outlived == 0) outlived = normalize(k_jf);
  });
  ASSERT_EQ(outlived, 0);
  // The last result, a current one retiring another, on the unloading thread.
  ASSERT_EQ(normalize(k_jf), 0);
  ASSERT_EQ(normalize(big.c_str()), 0) << last_error();
  ASSERT_GE(result_len(), 1500000);
  ASSERT_EQ(dlclose(lib), 0);
  // Nothing keeps the library loaded, so its memory is really given back.
  void *again = dlopen(KELVOR_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(again, nullptr) << "the library stayed loaded after dlclose";
  if (again != nullptr) dlclose(again);
}

TEST(Unload, ThousandLoadsUseAndUnloadsLeaveNothingBehind) {
  const std::string big =
      "{\"RuntimeType\":\"BLOB\",\"Blob\":\"" + std::string(1536 * 1024, 'a') + "\"}";
  worker outliving;
  constexpr int k_warm = 50;
  constexpr int k_cycles = 1000;
  size_t heap_before = 0;
  size_t rss_before = 0;
  for (int i = 0; i < k_cycles; ++i) {
    if (i == k_warm) {
      heap_before = heap_in_use();
      rss_before = resident_bytes();
    }
    ASSERT_NO_FATAL_FAILURE(cycle(outliving, big)) << "cycle " << i;
  }
#if defined(KELVOR_TEST_ASAN)
  (void)heap_before;
  (void)rss_before;
  GTEST_SKIP() << "the leak check at exit judges the unloads under AddressSanitizer";
#else
  constexpr size_t k_mib = 1024 * 1024;
  const size_t heap_after = heap_in_use();
  const size_t rss_after = resident_bytes();
  EXPECT_LT(heap_after, heap_before + k_mib) << heap_before << " -> " << heap_after;
#if !defined(KELVOR_TEST_EMULATED)
  // An emulator's own translations of the loaded code count in its resident
  // set; there the heap alone is measured.
  EXPECT_LT(rss_after, rss_before + k_mib) << rss_before << " -> " << rss_after;
#else
  (void)rss_before;
  (void)rss_after;
#endif
#endif
}

}  // namespace
