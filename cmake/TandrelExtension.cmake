include_guard(GLOBAL)

# Where extension executables are built, and where tandrel-device looks for one when there is none
# beside its own executable (device/host/ExtensionProcess.h).
set(TANDREL_EXTENSIONS_DIR "${PROJECT_BINARY_DIR}/extensions" CACHE PATH
  "Where extension executables are built and where tandrel-device finds them")

# tandrel_add_extension(<name> INFO_PLIST <template> SOURCES ... [LIBS ...] [OUTPUT_DIRECTORY <dir>])
# An extension executable linked with the extension runtime. Its Info property list, with the
# build settings filled in, is compiled in as `std::string_view <name>InfoPlist()` from the
# generated header <name>InfoPlist.h, for `main` to hand to `platform::extensionMain`. It is built
# into TANDREL_EXTENSIONS_DIR unless OUTPUT_DIRECTORY names another place.
function(tandrel_add_extension name)
  cmake_parse_arguments(ARG "" "INFO_PLIST;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_INFO_PLIST)
    message(FATAL_ERROR "tandrel_add_extension(${name}) needs an INFO_PLIST")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${TANDREL_EXTENSIONS_DIR}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tandrel_platform_extension ${ARG_LIBS} tandrel_warnings)
  # Any property list is embedded the way the entitlements are.
  tandrel_embed_entitlements(${name} "${ARG_INFO_PLIST}" ${name}InfoPlist)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
endfunction()
