// The rule of list's folder argument: one leading '/' is dropped, so the
// "path" of a listed folder reads as its bare form. Shared by the clients,
// the conformance runner and the tool, inline code only.
#pragma once

#include <string_view>

namespace kelvor {

constexpr std::string_view drop_leading_slash(std::string_view folder) {
  if (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
  return folder;
}

}  // namespace kelvor
