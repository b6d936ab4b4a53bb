# Script mode: writes a C++ source holding files as byte arrays.
#   cmake -DOUTPUT=out.cpp -DNAMESPACE=ns -DROOT=dir -DFILES="a;b" -P embed_files.cmake
# Each file is reachable by its path relative to ROOT through find_embedded(path).
set(body "")
set(table "")
set(index 0)
foreach(file ${FILES})
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  string(APPEND body "static const unsigned char file_${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${relative}\", {file_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time; do not edit.\n#include <cstddef>\n#include <span>\n#include <string_view>\n#include <utility>\n\nnamespace ${NAMESPACE} {\n${body}\nstatic const std::pair<std::string_view, std::span<const unsigned char>> files[] = {\n${table}    {\"\", {}},\n};\n\nstd::span<const unsigned char> find_embedded(std::string_view path) {\n    for (const auto& [name, data] : files)\n        if (!name.empty() && name == path) return data;\n    return {};\n}\n\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
