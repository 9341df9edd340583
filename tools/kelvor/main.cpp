// kelvor: the command-line face of the library. Each subcommand is one or a
// few calls of the exported interface; see commands.h for the list.
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include "commands.h"
#include "kelvor.h"
#include "output.h"

namespace {

// "kelvor settings get" for the subcommands parsed so far.
std::string command_path(const CLI::App &app) {
  std::string path = app.get_name();
  const CLI::App *at = &app;
  while (!at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  return path;
}

// The first word that names no subcommand where one is expected ("kelvor
// bogus", "kelvor settings bogus"), with the command path before it; empty
// when every such word names one. The root and the settings group take no
// option values, so words after their flags can be read as names.
std::string unknown_subcommand(const CLI::App &app, int argc, char **argv, std::string &path) {
  const CLI::App *at = &app;
  path = app.get_name();
  for (int i = 1; i < argc && !at->get_subcommands([](const CLI::App *) { return true; }).empty();
       ++i) {
    std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    auto found = at->get_subcommands([&](const CLI::App *sub) { return sub->check_name(word); });
    if (found.empty()) return word;
    at = found.front();
    path += " " + at->get_name();
  }
  return {};
}

std::string one_line(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Runs the parsed command; failures become their one line and exit status.
int run_command(const kelvor_tool::command_list &commands) {
  using namespace kelvor_tool;
  for (const command &c : commands) {
    if (!c.app->parsed()) continue;
    try {
      return c.run();
    } catch (const tool_failure &e) {
      std::fprintf(stderr, "kelvor: %s\n", one_line(e.what()).c_str());
      return e.status;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "kelvor: %s\n", one_line(e.what()).c_str());
      return k_exit_failed;
    }
  }
  return k_exit_usage;
}

// --help and --version: their text goes through the checked output.
int print_help(const CLI::App &app, const CLI::ParseError &e) {
  std::ostringstream text;
  int status = app.exit(e, text, text);
  try {
    kelvor_tool::write_out(text.str());
  } catch (const kelvor_tool::tool_failure &f) {
    std::fprintf(stderr, "kelvor: %s\n", f.what());
    return f.status;
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace kelvor_tool;
  hold_standard_streams();
  CLI::App app{"kelvor: work with the kelvor library's handlers, settings and conformance runner",
               "kelvor"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kelvor ") + kelvor_version() + " (abi " +
                                        std::to_string(kelvor_abi_version()) + ")");
  app.footer(exit_status_help());

  command_list commands;
  add_conformance_command(app, commands);
  add_dispatch_commands(app, commands);
  add_settings_commands(app, commands);
  add_inventory_command(app, commands);

  std::string path;
  std::string unknown = unknown_subcommand(app, argc, argv, path);
  if (!unknown.empty()) {
    std::fprintf(stderr, "kelvor: unknown subcommand '%s' (see '%s --help')\n", unknown.c_str(),
                 path.c_str());
    return k_exit_usage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return finish_output(print_help(app, e));
    std::fprintf(stderr, "kelvor: %s (see '%s --help')\n", one_line(e.what()).c_str(),
                 command_path(app).c_str());
    return k_exit_usage;
  }

  return finish_output(run_command(commands));
}
