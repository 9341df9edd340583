/*
 * Starts the tool as a child process and gathers its status, output and run time into a tool_run.
 * The run functions build argv, fork, set up the child's descriptors and exec, then let
 * wait_bounded turn the child's end into a status. Captured streams go to temporary files read
 * back after the wait, but terminal output has to be drained while the child runs. A failed exec
 * shows up as status 127, not as an exception. The remaining helpers make temporary files, count
 * TAP results and split text.
 */
#include "run_tool.h"
#include "tool_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tool_test {
namespace {

constexpr int k_limit_ms = 60000;

// The tool's command line, behind the emulator's in a cross build.
std::vector<char *> make_argv(const std::vector<std::string> &args) {
  // The pointers borrow from args, which must outlive the vector.
  std::vector<char *> argv;
  // No comma stands between the two macros, so the emulator's expansion must be empty or bring its
  // own trailing comma.
  for (const char *word : {KELVOR_TOOL_EMULATOR KELVOR_TOOL})
    argv.push_back(const_cast<char *>(word));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A deleted temporary file, open for reading and writing.
int temp_file() {
  char name[] = "/tmp/kelvor-tool-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive, so nothing is left in /tmp however the test ends.
  unlink(name);
  return fd;
}

std::string slurp(int fd) {
  std::string s;
  // The child's writes moved the offset, which it shares with this descriptor; without the rewind
  // the read would start at the end.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Waits for the child within the limit (killing it past the limit); the
// signal that ended it, if any, goes to *signal.
int wait_bounded(pid_t pid, std::chrono::steady_clock::time_point start, int *signal = nullptr) {
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(k_limit_ms)) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (signal != nullptr) *signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

tool_run run_tool(const std::vector<std::string> &args, const std::string &input,
                  const std::vector<std::string> &env) {
  int in = temp_file();
  if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write failed");
  // The child inherits the offset with the descriptor, so it would otherwise see end of file at
  // once.
  lseek(in, 0, SEEK_SET);
  int out = temp_file();
  int err = temp_file();
  std::vector<char *> argv = make_argv(args);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string &e : env) {
      // The first "=" splits: "A=b=c" sets A to "b=c", and "A=" sets it to an empty value.
      size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  tool_run r;
  r.status = wait_bounded(pid, start);
  r.seconds = since(start);
  close(in);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

tool_run run_tool_broken(const std::vector<std::string> &args, broken_output out,
                         bool sigpipe_ignored) {
  int err = temp_file();
  int sink = -1;
  if (out == broken_output::full_device) {
    sink = open("/dev/full", O_WRONLY);
  } else if (out == broken_output::reader_gone) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // Closed before the fork, so the child inherits no reading end and its writes find no reader.
    close(ends[0]);
    sink = ends[1];
  }
  // A sink of -1 is expected for closed alone; otherwise it means that open failed.
  if (out != broken_output::closed && sink < 0) throw std::runtime_error("no output sink");
  std::vector<char *> argv = make_argv(args);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(err, 2);
    if (sink >= 0)
      dup2(sink, 1);
    else
      close(1);
    // An ignored SIGPIPE survives exec, so the default action is set explicitly too, whatever the
    // test process inherited.
    std::signal(SIGPIPE, sigpipe_ignored ? SIG_IGN : SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (sink >= 0) close(sink);
  tool_run r;
  r.status = wait_bounded(pid, start, &r.signal);
  r.seconds = since(start);
  r.err = slurp(err);
  return r;
}

tool_run run_tool_on_terminal(const std::vector<std::string> &args) {
  std::vector<char *> argv = make_argv(args);
  int master = -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  tool_run r;
  char buf[4096];
  for (;;) {
    // The 100 ms time-out wakes the loop even when the child is silent, so the limit is still
    // checked. After EINTR revents is still 0 and the loop goes round again.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
    if (since(start) * 1000 > k_limit_ms) break;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed its side
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  // Uses the same start as the loop, so reading and waiting share one limit.
  r.status = wait_bounded(pid, start);
  r.seconds = since(start);
  std::string plain;
  for (char c : r.out)
    if (c != '\r') plain += c;
  r.out = plain;
  return r;
}

std::string example(const std::string &name) { return std::string(KELVOR_EXAMPLES) + "/" + name; }

std::string temp_with(const std::string &text) {
  char name[] = "/tmp/kelvor-test-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "";
  FILE *f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    return "";
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered data may fail to reach the disk only at fclose, so its result counts too. It stands
  // first in the condition so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(name);
  return ok ? name : "";
}

std::optional<tap_counts> tap_parser_counts(const std::string &tap) {
  std::string file = temp_with(tap);
  if (file.empty()) return tap_counts{};
  // Debian keeps node's modules under /usr/share/nodejs, which a node from
  // elsewhere does not search by itself.
  std::string cmd = "NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} node " +
                    std::string(KELVOR_TAP_COUNTS_JS) + " " + file + " 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  char line[256] = "";
  bool read = p != nullptr && std::fgets(line, sizeof line, p) != nullptr;
  int rc = p != nullptr ? pclose(p) : -1;
  std::remove(file.c_str());
  const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  // 127 is the shell's status for a command it cannot find. When popen itself fails, rc is -1,
  // which does not count as an exit, so the result is the default counts and not nullopt.
  if (status == 127 || status == 77) return std::nullopt;
  tap_counts c;
  int ok = 0;
  if (!read || std::sscanf(line, "ok=%d count=%d pass=%d fail=%d skip=%d todo=%d plan=%d", &ok,
                           &c.count, &c.pass, &c.fail, &c.skip, &c.todo, &c.plan) != 7)
    return tap_counts{};
  c.ok = ok == 1;
  return c;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  // "a\n\nb" gives "a" and "": the empty line is kept, the unfinished "b" is not.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

}  // namespace tool_test
