// The conformance child: fork, run the checks with the report written to a
// pipe, poll it under the time limit, and turn a crash or hang into a report.
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/operations.h"
#include "output.h"

namespace kelvor_tool {
namespace {

using kelvor::OP_DOWNLOAD;
using kelvor::OP_LIST;
using kelvor::OP_STREAM_URL;
using kelvor::OP_VALIDATE;

// ---- The stand-in record (lives in the child) ---------------------------------

enum class replay { none, decline, succeed };

struct stand_in {
  const kelvor_handler *real = nullptr;
  kelvor_handler record{};
  int fd = -1;             // the pipe to the parent
  int64_t calls = 0;       // operation calls so far
  int64_t answer_from = 0;  // with a replay, the first call the stand-in answers
  replay mode = replay::none;
  std::string first_list;  // the first successful list("") answer
  bool have_first_list = false;
};
stand_in s_in;

// Frames on the pipe: a tag byte, a 64-bit value, and for 'R' (the answer)
// and 'X' (a tool failure) a length (a size_t: both ends are the same
// program) and that many bytes. 'S' carries the number of the operation call
// about to start.
void write_all(int fd, const void *data, size_t n) {
  auto *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) _exit(3);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void send(char tag, int64_t value, const std::string *text) {
  write_all(s_in.fd, &tag, 1);
  write_all(s_in.fd, &value, sizeof value);
  if (text == nullptr) return;
  size_t len = text->size();
  write_all(s_in.fd, &len, sizeof len);
  write_all(s_in.fd, text->data(), text->size());
}

int32_t put(const char *text, char *out, int32_t cap) {
  size_t n = std::strlen(text);
  if (out == nullptr || cap < 0 || n >= static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, text, n + 1);
  return KELVOR_OK;
}

// The stand-in's own answer in a replay (see child_run.h).
int32_t stand_in_answer(int op, const kelvor_io *io, char *out, int32_t cap) {
  if (s_in.mode == replay::decline) return KELVOR_E_NOTSUPPORTED;
  if ((op == OP_STREAM_URL || op == OP_DOWNLOAD) && io != nullptr && io->get != nullptr) {
    // One request, so that the checks that look for a transport call see
    // one; the address is the loopback discard port, nothing leaves the
    // machine.
    char *body = nullptr;
    char *err = nullptr;
    int64_t status = 0;
    io->get(io->ctx, "http://127.0.0.1:9/", &body, &status, &err);
    for (char *p : {body, err})
      if (p != nullptr) io->free != nullptr ? io->free(io->ctx, p) : std::free(p);
  }
  switch (op) {
    case OP_VALIDATE:
      return put("{}", out, cap);
    case OP_LIST:
      return put(cap > 8 && s_in.have_first_list ? s_in.first_list.c_str() : "[]", out, cap);
    case OP_STREAM_URL:
      return put("{\"url\":\"replay:\"}", out, cap);
    default:
      return put("{\"InstantURL\":\"replay:\"}", out, cap);
  }
}

// Counts the call; true when the stand-in answers it itself (rc set).
bool stand_in_takes(int op, const kelvor_io *io, char *out, int32_t cap, int32_t *rc) {
  int64_t n = ++s_in.calls;
  if (s_in.mode != replay::none && n >= s_in.answer_from) {
    *rc = stand_in_answer(op, io, out, cap);
    return true;
  }
  send('S', n, nullptr);
  return false;
}

int32_t si_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  int32_t rc = KELVOR_OK;
  if (stand_in_takes(OP_VALIDATE, io, out, cap, &rc)) return rc;
  return kelvor::call_function(s_in.real, OP_VALIDATE, io, settings, nullptr, out, cap);
}

template <int Op>
int32_t si_op(const kelvor_io *io, const char *settings, const char *arg, char *out, int32_t cap) {
  int32_t rc = KELVOR_OK;
  if (stand_in_takes(Op, io, out, cap, &rc)) return rc;
  rc = kelvor::call_function(s_in.real, Op, io, settings, arg, out, cap);
  if (Op == OP_LIST && rc == KELVOR_OK && !s_in.have_first_list && arg != nullptr && arg[0] == '\0' &&
      out != nullptr && cap > 0 && std::memchr(out, '\0', static_cast<size_t>(cap)) != nullptr) {
    s_in.first_list = out;
    s_in.have_first_list = true;
  }
  return rc;
}

void set_up_stand_in(const kelvor_handler *h, int fd, replay mode, int64_t answer_from) {
  s_in.real = h;
  s_in.fd = fd;
  s_in.mode = mode;
  s_in.answer_from = answer_from;
  // The stand-in has a function wherever the real record has one.
  static constexpr kelvor_op_fn k_stand_in_ops[kelvor::k_op_count] = {
      nullptr, si_op<OP_LIST>, si_op<OP_STREAM_URL>, si_op<OP_DOWNLOAD>};
  s_in.record = kelvor_handler{h->runtime_type, h->caps, nullptr, nullptr, nullptr, nullptr};
  if (kelvor::has_function(h, OP_VALIDATE)) s_in.record.validate = si_validate;
  for (int op = OP_LIST; op < kelvor::k_op_count; ++op)
    if (kelvor::has_function(h, op)) s_in.record.*kelvor::k_op_member[op] = k_stand_in_ops[op];
}

// ---- One child (the parent's side) --------------------------------------------

struct attempt {
  bool answered = false;  // an 'R' frame arrived
  child_answer answer;
  bool tool_failed = false;  // an 'X' frame arrived
  int tool_status = 0;
  std::string tool_message;
  int64_t last_started = 0;
  bool timed_out = false;
  int wait_status = 0;
};

// Reads the frames of a finished child's output.
void read_frames(const std::string &buf, attempt &a) {
  size_t at = 0;
  auto take = [&](void *dst, size_t n) {
    if (buf.size() - at < n) return false;
    std::memcpy(dst, buf.data() + at, n);
    at += n;
    return true;
  };
  while (at < buf.size()) {
    char tag = 0;
    int64_t value = 0;
    if (!take(&tag, 1) || !take(&value, sizeof value)) return;
    if (tag == 'S') {
      a.last_started = value;
      continue;
    }
    size_t len = 0;
    if (!take(&len, sizeof len) || buf.size() - at < len) return;
    std::string text = buf.substr(at, len);
    at += len;
    if (tag == 'R') {
      a.answered = true;
      a.answer = {static_cast<int32_t>(value), std::move(text)};
    } else if (tag == 'X') {
      a.tool_failed = true;
      a.tool_status = static_cast<int>(value);
      a.tool_message = std::move(text);
    }
  }
}

attempt run_attempt(const kelvor_handler *h, double timeout_s,
                    const std::function<child_answer(const kelvor_handler *)> &body, replay mode,
                    int64_t answer_from) {
  int fds[2];
  if (pipe(fds) != 0)
    throw tool_failure(kExitFailed, std::string("cannot start the conformance run: ") +
                                        std::strerror(errno));
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw tool_failure(kExitFailed,
                       std::string("cannot start the conformance run: ") + std::strerror(e));
  }
  if (pid == 0) {
    close(fds[0]);
    if (mode != replay::none) {
      // A replay repeats what the first run already printed.
      int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        close(null_fd);
      }
    } else {
      // Standard output carries the report alone (JUnit, JSON, TAP): what
      // the handler prints there goes to standard error, line by line (the
      // buffer is empty, flushed before the fork), so a crash keeps the
      // lines printed before it.
      dup2(STDERR_FILENO, STDOUT_FILENO);
      std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
    set_up_stand_in(h, fds[1], mode, answer_from);
    try {
      child_answer a = body(&s_in.record);
      send('R', a.failures, &a.report);
    } catch (const tool_failure &e) {
      std::string what = e.what();
      send('X', e.status, &what);
    } catch (const std::exception &e) {
      std::string what = e.what();
      send('X', kExitFailed, &what);
    }
    // _exit flushes nothing: the handler's last words reach the output.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }

  close(fds[1]);
  attempt a;
  std::string buf;
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
                         std::min(timeout_s, 31536000.0)));
  char chunk[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      a.timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
  }
  if (a.timed_out) kill(pid, SIGKILL);
  close(fds[0]);
  while (waitpid(pid, &a.wait_status, 0) < 0 && errno == EINTR) {
  }
  read_frames(buf, a);
  return a;
}

// ---- The report of a run that did not finish ------------------------------------

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

bool is_check_line(const std::string &line) {
  return line.rfind("PASS ", 0) == 0 || line.rfind("FAIL ", 0) == 0 ||
         line.rfind("SKIP ", 0) == 0;
}

std::string plural(int64_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string what_happened(const attempt &a, double timeout_s) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", timeout_s);
  if (a.timed_out) return std::string("handler still running after ") + seconds + " s (killed)";
  if (WIFSIGNALED(a.wait_status)) {
    int sig = WTERMSIG(a.wait_status);
    const char *name = strsignal(sig);
    return "handler terminated by signal " + std::to_string(sig) + " (" +
           (name != nullptr ? name : "unknown signal") + ")";
  }
  if (WIFEXITED(a.wait_status))
    return "handler ended the run with exit status " +
           std::to_string(WEXITSTATUS(a.wait_status));
  return "handler ended the run";
}

}  // namespace

child_answer run_in_child(const kelvor_handler *h, double timeout_s,
                          const std::function<child_answer(const kelvor_handler *)> &body) {
  attempt first = run_attempt(h, timeout_s, body, replay::none, 0);
  if (first.answered) return first.answer;
  if (first.tool_failed) throw tool_failure(first.tool_status, first.tool_message);

  // The call under way when the run ended is answered by the stand-in from
  // now on; with none under way, every call is.
  int64_t from = first.last_started > 0 ? first.last_started : 1;
  attempt declined = run_attempt(h, timeout_s, body, replay::decline, from);
  attempt succeeded = run_attempt(h, timeout_s, body, replay::succeed, from);
  std::vector<std::string> done;
  if (declined.answered && succeeded.answered) {
    std::vector<std::string> a = lines_of(declined.answer.report);
    std::vector<std::string> b = lines_of(succeeded.answer.report);
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) done.push_back(a[i]);
  }

  child_answer out;
  int64_t checks = 0;
  for (const std::string &line : done) {
    bool check = is_check_line(line);
    // The header and the check lines; a footer the replays share is theirs.
    if (!check && line.rfind("kelvor conformance v", 0) != 0) continue;
    out.report += line + "\n";
    if (check) ++checks;
    if (line.rfind("FAIL ", 0) == 0) ++out.failures;
  }
  ++out.failures;
  out.report += "CRASH: " + what_happened(first, timeout_s) + " after " +
                plural(checks, "check") + "\n";
  out.report += "FAIL: " + plural(out.failures, "failure") + "\n";
  return out;
}

}  // namespace kelvor_tool
