# tandrel_embed_entitlements(<target> <template.entitlements.in> <c++ name>)
# Fills the build settings into an entitlements property list and compiles it into <target> as
# `std::string_view <c++ name>()` declared in a generated header <c++ name>.h.
function(tandrel_embed_entitlements target template name)
  set(TANDREL_APP_GROUP_ID "${TANDREL_APP_GROUP_ID}")
  set(plist "${CMAKE_CURRENT_BINARY_DIR}/${name}.entitlements")
  configure_file("${template}" "${plist}" @ONLY)
  file(READ "${plist}" contents)
  set(gen_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")
  file(WRITE "${gen_dir}/${name}.h.tmp"
    "#pragma once\n#include <string_view>\nstd::string_view ${name}();\n")
  file(WRITE "${gen_dir}/${name}.cpp.tmp"
    "#include \"${name}.h\"\nstd::string_view ${name}() {\n  return R\"tandrelplist(${contents})tandrelplist\";\n}\n")
  # Rewrite only on change so an unchanged plist does not rebuild its users.
  configure_file("${gen_dir}/${name}.h.tmp" "${gen_dir}/${name}.h" COPYONLY)
  configure_file("${gen_dir}/${name}.cpp.tmp" "${gen_dir}/${name}.cpp" COPYONLY)
  target_sources(${target} PRIVATE "${gen_dir}/${name}.cpp")
  target_include_directories(${target} PRIVATE "${gen_dir}")
endfunction()
