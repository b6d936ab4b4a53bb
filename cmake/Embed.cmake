# remdex_embed(TARGET target NAMESPACE ns ROOT dir FILES f1 f2 ...)
# Compiles the files into the target; the code declares in namespace ns:
#   std::span<const unsigned char> find_embedded(std::string_view path_relative_to_root);
# (empty span when absent). The byte arrays carry a trailing zero not counted in the size.
function(remdex_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;ROOT" "FILES" ${ARGN})
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_${E_NAMESPACE}_embedded.cpp")
  string(REPLACE "::" "_" output "${output}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${E_NAMESPACE} -DROOT=${E_ROOT}
            "-DFILES=${E_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${E_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${output}")
endfunction()
