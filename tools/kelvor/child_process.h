// One conformance child: fork, the pipes to it, and the poll loop that
// reads its frames and its printed output until it answers, ends or runs
// out of time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "child_run.h"
#include "child_stand_in.h"

namespace kelvor_tool {

struct attempt {
  bool answered = false;  // an 'R' frame arrived
  child_answer answer;
  bool tool_failed = false;  // an 'X' frame arrived
  int tool_status = 0;
  std::string tool_message;
  int64_t last_started = 0;     // the number of the last call that started
  int last_block = -1;          // its block; -1 while loading the library
  int max_block = -1;           // the highest block of a call so far
  std::string last_call;        // what it is
  bool in_call = false;         // it had not returned
  bool timed_out = false;       // the run took longer than its limit
  bool call_timed_out = false;  // one call did
  int wait_status = 0;
  std::string threw;  // a 'T' frame: what the handler's code threw
};

// Runs body in a child on the record that load gives there (through the
// stand-in), with only the block op (NULL: every block). The first run
// (replay::none) passes what the handler prints to the tool's standard
// error and keeps a copy (bounded) in answer.captured; a replay prints
// nothing.
attempt run_attempt(const record_loader &load, const child_limits &limits, const child_body &body,
                    const char *op, replay mode, int64_t answer_from);

// Ended by a signal, exited, or killed after a time-out: "handler
// terminated by signal 11 (Segmentation fault)", "handler still running
// after 120 s (killed)", ...
std::string what_happened(const attempt &a, const child_limits &limits);

// Runs body in a child process and gives its exit status; a tool_failure
// it throws is thrown again here. A child ended by a signal, or by exit()
// before body returned, ends the command with "handler terminated by
// signal N (NAME) in PHASE" (the last phase body told) or "handler ended
// the run with exit status N in PHASE", exit status 1. Standard output is
// standard error's until body tells the phase k_phase_done.
int run_guarded_child(
    const std::function<int(const std::function<void(const std::string &)> &)> &body);

}  // namespace kelvor_tool
