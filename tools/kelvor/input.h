// Reading the texts a command works on: settings, entries, configs, routes.
#pragma once

#include <string>

namespace kelvor_tool {

// Reads an argument given as "-" (standard input, at most once per run),
// inline JSON (its first non-blank character is "{" or "["), or the name of
// a file. A file or standard input that cannot be read ends the command
// with exit status 2; the message names the option, never the text given,
// which may hold a secret.
std::string read_input(const std::string &arg, const char *option);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string &path, std::string &out);

}  // namespace kelvor_tool
