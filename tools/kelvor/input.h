// Reading the texts a command works on: settings, entries, configs, routes.
#pragma once

#include <cstddef>
#include <string>

namespace kelvor_tool {

// The largest settings document the library parses, in bytes.
constexpr size_t kSettingsLimit = 8388608;

// Reads an argument given as "-" (standard input, at most once per run),
// inline JSON (its first non-blank character is "{" or "["), or the name of
// a file. A file or standard input that cannot be read ends the command
// with exit status 2; the message names the option and the file, never an
// inline text, which may hold a secret.
std::string read_input(const std::string &arg, const char *option);

// read_input for a settings document: at most kSettingsLimit bytes are
// taken; a longer input ends the command with exit status 2 and
// "LABEL: settings larger than 8388608 bytes".
std::string read_settings(const std::string &arg, const char *option);

// What a message about the argument calls it: the file name for a file,
// else the option.
std::string input_label(const std::string &arg, const char *option);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string &path, std::string &out);

}  // namespace kelvor_tool
