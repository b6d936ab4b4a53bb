# remdex_embed(TARGET target NAMESPACE ns ROOT dir FILES f1 f2 ...)
# Links the files into the target; the code declares in namespace ns:
#   std::span<const unsigned char> find_embedded(std::string_view path_relative_to_root);
# (empty span when absent). Each file's octets are followed by a zero not counted in the size.
enable_language(ASM)
function(remdex_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;ROOT" "FILES" ${ARGN})
  string(REPLACE "::" "_" symbol "remdex_embedded_${E_TARGET}_${E_NAMESPACE}")
  string(MAKE_C_IDENTIFIER "${symbol}" symbol)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${symbol}")
  add_custom_command(OUTPUT "${output}.S" "${output}.cpp"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${E_NAMESPACE} -DROOT=${E_ROOT} -DSYMBOL=${symbol}
            "-DFILES=${E_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${E_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    VERBATIM)
  # The assembler must re-run when a pulled-in file changes, not only when the list does.
  set_source_files_properties("${output}.S" PROPERTIES OBJECT_DEPENDS "${E_FILES}")
  target_sources(${E_TARGET} PRIVATE "${output}.S" "${output}.cpp")
endfunction()
