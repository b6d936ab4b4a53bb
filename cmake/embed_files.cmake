# Script mode: writes an assembler file that pulls the files in with .incbin, and a C++
# table that names them. The assembler reads the octets itself, so a file of many
# megabytes costs no more to build than a small one.
#   cmake -DOUTPUT=out -DNAMESPACE=ns -DROOT=dir -DFILES="a;b" -DSYMBOL=prefix -P embed_files.cmake
# Each file is reachable by its path relative to ROOT through find_embedded(path).
set(assembly ".section .rodata\n")
set(declarations "")
set(table "")
set(index 0)
foreach(file ${FILES})
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  set(begin "${SYMBOL}_${index}_begin")
  set(end "${SYMBOL}_${index}_end")
  string(APPEND assembly ".global ${begin}\n.global ${end}\n.balign 16\n${begin}:\n.incbin \"${file}\"\n${end}:\n.byte 0\n")
  string(APPEND declarations "extern \"C\" const unsigned char ${begin}[];\nextern \"C\" const unsigned char ${end}[];\n")
  string(APPEND table "    {\"${relative}\", ${begin}, ${end}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND assembly ".section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${OUTPUT}.S.tmp" "${assembly}")
file(WRITE "${OUTPUT}.cpp.tmp" "// Generated at build time; do not edit.\n#include <cstddef>\n#include <span>\n#include <string_view>\n\n${declarations}\nnamespace ${NAMESPACE} {\nnamespace {\nstruct EmbeddedFile {\n    std::string_view name;\n    const unsigned char* begin;\n    const unsigned char* end;\n};\nconst EmbeddedFile files[] = {\n${table}    {\"\", nullptr, nullptr},\n};\n}  // namespace\n\nstd::span<const unsigned char> find_embedded(std::string_view path) {\n    for (const auto& f : files)\n        if (f.begin && f.name == path) return {f.begin, static_cast<std::size_t>(f.end - f.begin)};\n    return {};\n}\n\n}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.S.tmp" "${OUTPUT}.S")
file(RENAME "${OUTPUT}.cpp.tmp" "${OUTPUT}.cpp")
