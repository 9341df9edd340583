// Reading the texts a command works on: settings, entries, configs, routes.
#pragma once

#include <cstddef>
#include <string>

namespace kelvor_tool {

// What a text is, and so how much of it is read.
enum class input_kind {
  settings,  // a settings document: at most 8388608 bytes, the library's limit
  entry,     // a stream-url entry: at most 8388608 bytes, the largest answer
  config,    // a download config: the same
  routes,    // a fixture routes table: at most kelvor::k_tool_max_body bytes, like --max-body
  text,      // a text to scrub: all of it
};

// Reads an argument given as "-" (standard input, at most once per run),
// inline JSON (its first non-blank character is "{" or "["), or the name of
// a file. At most the kind's limit and one more byte are read; a longer
// input, or a file or standard input that cannot be read, ends the command
// with exit status 2 ("LABEL: settings larger than 8388608 bytes", "--entry:
// cannot read FILE: REASON"). Messages name the file, or the option for
// standard input and inline texts, which may hold a secret.
std::string read_input(const std::string &arg, const char *option, input_kind kind);

// read_input of a settings document.
std::string read_settings(const std::string &arg, const char *option);

// What a message about the argument calls it: the file name for a file,
// else the option.
std::string input_label(const std::string &arg, const char *option);

// Reads a file of the kind within its limit: false when it cannot be opened
// or read; a longer file ends the command as read_input does.
bool read_file(const std::string &path, std::string &out, input_kind kind);

}  // namespace kelvor_tool
