// One conformance child: fork, pipes and the poll loop under the time
// limits (see child_process.h).
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "handler_lib.h"
#include "output.h"

namespace kelvor_tool {
namespace {

using clock_type = std::chrono::steady_clock;

// What the first run keeps of the handler's printed output for a report.
constexpr size_t k_captured_max = 65536;

clock_type::time_point after(double seconds) {
  return clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                 std::chrono::duration<double>(std::min(seconds, 31536000.0)));
}

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// "2026-12-25T23:40:00", the start of a run in UTC.
std::string utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// Reads the complete frames at the start of buf, applies them and drops
// them from buf.
class frame_reader {
 public:
  explicit frame_reader(attempt &a) : a_(a) {}

  void feed(std::string &buf) {
    size_t at = 0;
    for (;;) {
      char tag = 0;
      int64_t value = 0;
      size_t len = 0;
      size_t head = 1 + sizeof value + sizeof len;
      if (buf.size() - at < head) break;
      std::memcpy(&tag, buf.data() + at, 1);
      std::memcpy(&value, buf.data() + at + 1, sizeof value);
      std::memcpy(&len, buf.data() + at + 1 + sizeof value, sizeof len);
      if (buf.size() - at - head < len) break;
      apply(tag, value, buf.substr(at + head, len));
      at += head + len;
    }
    buf.erase(0, at);
  }

  clock_type::time_point call_started;

 private:
  void apply(char tag, int64_t value, std::string text) {
    switch (tag) {
      case 'S':
        a_.last_started = value;
        a_.last_block = !text.empty() && text[0] >= '0' && text[0] <= '4' ? text[0] - '0' : -1;
        a_.last_call = text.empty() ? std::string() : text.substr(1);
        a_.max_block = std::max(a_.max_block, a_.last_block);
        a_.in_call = true;
        call_started = clock_type::now();
        break;
      case 'E':
        if (a_.in_call && value == a_.last_started && a_.last_block >= 0)
          a_.answer.block_seconds[a_.last_block] += seconds_since(call_started);
        a_.in_call = false;
        break;
      case 'R':
        a_.answered = true;
        a_.answer.failures = static_cast<int32_t>(value);
        a_.answer.report = std::move(text);
        break;
      case 'T': a_.threw = std::move(text); break;
      case 'X':
        a_.tool_failed = true;
        a_.tool_status = static_cast<int>(value);
        a_.tool_message = std::move(text);
        break;
      default: break;
    }
  }
  attempt &a_;
};

// The child's side: standard output and error to out_fd (or nowhere in a
// replay), then the record, then the run.
[[noreturn]] void child_main(int frame_fd, int out_fd, const record_loader &load,
                             const child_body &body, const char *op, replay mode,
                             int64_t answer_from) {
  if (mode != replay::none) {
    // A replay repeats what the first run already printed.
    out_fd = open("/dev/null", O_WRONLY);
  }
  // Standard output carries the report alone (JUnit, JSON, TAP): what the
  // handler prints, from its constructors on, goes to the parent, line by
  // line (the buffer is empty, flushed before the fork), so a crash keeps
  // the lines printed before it.
  if (out_fd >= 0) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    close(out_fd);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  try {
    const kelvor_handler *h =
        load([&](const std::string &what) { send_frame(frame_fd, 'S', 0, "-" + what); });
    child_answer a = body(stand_in_record(h, frame_fd, mode, answer_from), op);
    send_frame(frame_fd, 'R', a.failures, a.report);
  } catch (const handler_threw &e) {
    // Ends the run as a crash does: the parent names the call under way.
    send_frame(frame_fd, 'T', 0, e.what());
  } catch (const tool_failure &e) {
    send_frame(frame_fd, 'X', e.status, e.what());
  } catch (const std::exception &e) {
    send_frame(frame_fd, 'X', k_exit_failed, e.what());
  }
  // _exit flushes nothing: the handler's last words reach the output.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

[[noreturn]] void cannot_start(int e) {
  throw tool_failure(k_exit_failed,
                     std::string("cannot start the conformance run: ") + std::strerror(e));
}

}  // namespace

attempt run_attempt(const record_loader &load, const child_limits &limits, const child_body &body,
                    const char *op, replay mode, int64_t answer_from) {
  int frames[2];
  int printed[2];
  if (pipe(frames) != 0) cannot_start(errno);
  if (pipe(printed) != 0) {
    int e = errno;
    close(frames[0]);
    close(frames[1]);
    cannot_start(e);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  attempt a;
  a.answer.timestamp = utc_now();
  const auto started = clock_type::now();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    for (int fd : {frames[0], frames[1], printed[0], printed[1]}) close(fd);
    cannot_start(e);
  }
  if (pid == 0) {
    close(frames[0]);
    close(printed[0]);
    child_main(frames[1], printed[1], load, body, op, mode, answer_from);
  }
  close(frames[1]);
  close(printed[1]);

  frame_reader reader(a);
  std::string buf;
  const auto deadline = after(limits.run_s);
  char chunk[65536];
  pollfd p[2] = {{frames[0], POLLIN, 0}, {printed[0], POLLIN, 0}};
  while (p[0].fd >= 0 || p[1].fd >= 0) {
    // Once the child has closed its frames (it has ended), what it printed
    // is read without waiting: a process it left behind may hold the pipe.
    const bool draining = p[0].fd < 0;
    auto limit = deadline;
    if (limits.call_s > 0 && a.in_call)
      limit =
          std::min(limit, reader.call_started + std::chrono::duration_cast<clock_type::duration>(
                                                    std::chrono::duration<double>(limits.call_s)));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - clock_type::now());
    if (left.count() <= 0) {
      (limit == deadline ? a.timed_out : a.call_timed_out) = true;
      break;
    }
    int ready =
        poll(p, 2, draining ? 0 : static_cast<int>(std::min<int64_t>(left.count() + 1, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && draining) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      ssize_t n = read(p[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p[i].fd);
        p[i].fd = -1;
        continue;
      }
      if (i == 0) {
        buf.append(chunk, static_cast<size_t>(n));
        reader.feed(buf);
        continue;
      }
      // The handler's printed output: on to standard error as it comes.
      for (ssize_t done = 0; done < n;) {
        ssize_t w = write(STDERR_FILENO, chunk + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
      }
      std::string &kept = a.answer.captured;
      if (kept.size() < k_captured_max)
        kept.append(chunk, std::min(static_cast<size_t>(n), k_captured_max - kept.size()));
    }
  }
  if (a.timed_out || a.call_timed_out) kill(pid, SIGKILL);
  for (const pollfd &q : p)
    if (q.fd >= 0) close(q.fd);
  while (waitpid(pid, &a.wait_status, 0) < 0 && errno == EINTR) {}
  a.answer.seconds = seconds_since(started);
  return a;
}

std::string what_happened(const attempt &a, const child_limits &limits) {
  if (!a.threw.empty()) return a.threw;
  // The conformance runner hands out transport texts that no C library's
  // free() takes: glibc stops the process with this message, and
  // AddressSanitizer with its own.
  for (const char *said :
       {"munmap_chunk(): invalid pointer", "attempting free on address which was not malloc()-ed"})
    if (!a.timed_out && !a.call_timed_out && a.answer.captured.find(said) != std::string::npos)
      return "handler released a transport text with free() instead of io->free (the C library "
             "stopped the process)";
  char seconds[32];
  if (a.timed_out || a.call_timed_out) {
    std::snprintf(seconds, sizeof seconds, "%g", a.timed_out ? limits.run_s : limits.call_s);
    return std::string(a.timed_out ? "handler still running after "
                                   : "handler call still running after ") +
           seconds + " s (killed)";
  }
  if (WIFSIGNALED(a.wait_status)) {
    int sig = WTERMSIG(a.wait_status);
    const char *name = strsignal(sig);
    return "handler terminated by signal " + std::to_string(sig) + " (" +
           (name != nullptr ? name : "unknown signal") + ")";
  }
  if (WIFEXITED(a.wait_status))
    return "handler ended the run with exit status " + std::to_string(WEXITSTATUS(a.wait_status));
  return "handler ended the run";
}

namespace {

// What a guarded child shares with its parent: the phase under way, and a
// tool failure it ended with.
struct guarded_page {
  char phase[1024];
  char message[2048];
  int status;
  bool failed;
  bool returned;  // the command's body returned: the child did not end inside the handler
};

void copy_text(char *dst, size_t cap, const std::string &text) {
  size_t n = std::min(text.size(), cap - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

}  // namespace

int run_guarded_child(
    const std::function<int(const std::function<void(const std::string &)> &)> &body) {
  void *mem = mmap(nullptr, sizeof(guarded_page), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED)
    throw tool_failure(k_exit_failed,
                       std::string("cannot start the handler: ") + std::strerror(errno));
  auto *page = new (mem) guarded_page{};
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    munmap(mem, sizeof(guarded_page));
    throw tool_failure(k_exit_failed, std::string("cannot start the handler: ") + std::strerror(e));
  }
  if (pid == 0) {
    // What the handler prints goes to standard error until its part is
    // over, so that standard output holds the command's answer alone.
    int answer_fd = dup(STDOUT_FILENO);
    if (answer_fd >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      close(answer_fd);
      answer_fd = -1;
    }
    auto phase = [page, &answer_fd](const std::string &what) {
      copy_text(page->phase, sizeof page->phase, what);
      if (what != k_phase_done || answer_fd < 0) return;
      std::fflush(stdout);
      dup2(answer_fd, STDOUT_FILENO);
      close(answer_fd);
      answer_fd = -1;
    };
    int status = k_exit_failed;
    try {
      status = body(phase);
      phase(k_phase_done);
    } catch (const handler_threw &e) {
      copy_text(page->message, sizeof page->message, std::string(e.what()) + " in " + page->phase);
      page->status = e.status;
      page->failed = true;
    } catch (const tool_failure &e) {
      copy_text(page->message, sizeof page->message, e.what());
      page->status = e.status;
      page->failed = true;
    } catch (const std::exception &e) {
      copy_text(page->message, sizeof page->message, e.what());
      page->status = k_exit_failed;
      page->failed = true;
    }
    phase(k_phase_done);
    page->returned = true;
    _exit(finish_output(status));
  }
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
  guarded_page seen = *page;
  munmap(mem, sizeof(guarded_page));
  if (seen.failed) throw tool_failure(seen.status, seen.message);
  // A handler that calls exit() ends the child with a status of its own.
  if (WIFEXITED(wait_status) && seen.returned) return WEXITSTATUS(wait_status);
  attempt a;
  a.wait_status = wait_status;
  std::string what = what_happened(a, child_limits{});
  if (seen.phase[0] != '\0') what += std::string(" in ") + seen.phase;
  throw tool_failure(k_exit_failed, what);
}

}  // namespace kelvor_tool
