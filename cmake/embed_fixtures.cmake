# Writes a C++ source holding files as byte arrays, for the kelvor tool's
# bundled fixtures. Run as: cmake -DROOT=dir -DFILES="a/b.json;..." -DOUT=file
# -P embed_fixtures.cmake. Each file is named by its path under ROOT.
set(body "")
set(table "")
set(i 0)
foreach(name IN LISTS FILES)
  file(READ "${ROOT}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char k_file${i}[] = {${bytes}'\\0'};\n")
  string(APPEND table "    {\"${name}\", k_file${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(text "// Made by cmake/embed_fixtures.cmake from the files in examples/.
#include \"bundled_fixtures.h\"

namespace kelvor_tool {
namespace {
${body}}  // namespace

const bundled_file k_bundled_files[] = {
${table}};
const size_t k_bundled_file_count = ${i};

}  // namespace kelvor_tool
")
# Rewritten only when it changes, so an unchanged fixture rebuilds nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
