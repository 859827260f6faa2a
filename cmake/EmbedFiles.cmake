# tandrel_embed_files(<target> <c++ name> <file>...)
# Compiles the bytes of each file into <target> as `std::span<const EmbeddedFile> <c++ name>()`,
# declared in a generated header <c++ name>.h, each entry named by the file's base name. The
# generated source is written again at build time whenever one of the files changes.
set(TANDREL_EMBED_FILES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFilesScript.cmake")

function(tandrel_embed_files target name)
  set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
  file(MAKE_DIRECTORY "${gen_dir}")
  set(header "${gen_dir}/${name}.h")
  file(WRITE "${header}.tmp"
    "#pragma once\n#include <span>\n#include <string_view>\n"
    "struct EmbeddedFile {\n  std::string_view name;\n  std::string_view bytes;\n};\n"
    "std::span<const EmbeddedFile> ${name}();\n")
  configure_file("${header}.tmp" "${header}" COPYONLY)
  set(source "${gen_dir}/${name}.cpp")
  list(JOIN ARGN ";" files)
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" "-DNAME=${name}" "-DOUTPUT=${source}" "-DFILES=${files}"
            -P "${TANDREL_EMBED_FILES_SCRIPT}"
    DEPENDS ${ARGN} "${TANDREL_EMBED_FILES_SCRIPT}"
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PRIVATE "${gen_dir}")
endfunction()
