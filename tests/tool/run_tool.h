// Running the built kelvor binary from a test.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tool_test {

struct tool_run {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
  double seconds = 0;  // how long it ran
  int signal = 0;      // the signal that ended it, 0 when it exited
};

// Runs kelvor with the arguments and the given standard input; standard
// output and error are captured apart. A run is stopped after 60 s. Each
// entry of env sets a variable for the run ("NAME=VALUE") or removes one
// ("NAME").
tool_run run_tool(const std::vector<std::string> &args, const std::string &input = "",
                  const std::vector<std::string> &env = {});

// Runs kelvor with standard output and error on a pseudo-terminal (both end
// up in out, line ends as "\n").
tool_run run_tool_on_terminal(const std::vector<std::string> &args);

// Standard output that cannot take the answer.
enum class broken_output {
  full_device,  // /dev/full: every write fails with ENOSPC
  closed,       // descriptor 1 closed before the start
  reader_gone,  // a pipe whose reading end is already closed
};

// Runs kelvor with such a standard output (standard error captured in err),
// with SIGPIPE at its default action or, with sigpipe_ignored, ignored as a
// parent may leave it.
tool_run run_tool_broken(const std::vector<std::string> &args, broken_output out,
                         bool sigpipe_ignored = false);

// Path of a bundled fixture: examples/<name>.
std::string example(const std::string &name);

// Writes text to a new temporary file and gives its name ("" when none
// could be made); the caller removes it.
std::string temp_with(const std::string &text);

// What node's tap-parser makes of a TAP text: its verdict and counts.
struct tap_counts {
  bool ok = false;
  int count = -1, pass = -1, fail = -1, skip = -1, todo = -1, plan = -1;
};

// No value when node or its tap-parser is not installed (a cross run may
// have neither); a parser that gave no counts gives count -1.
std::optional<tap_counts> tap_parser_counts(const std::string &tap);

// The lines of a text, each without its line end; a last line without one
// is left out.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace tool_test
