// Indenting of compact JSON answers for --pretty.
#pragma once

#include <string>
#include <string_view>

namespace kelvor_tool {

// Re-indents a JSON text by two spaces per level, with one member or element
// per line and a blank after each colon. Only white space outside strings
// changes; strings, numbers and member order stay byte for byte. Empty
// objects and arrays stay "{}" and "[]".
std::string json_pretty(std::string_view json);

}  // namespace kelvor_tool
