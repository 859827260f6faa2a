include_guard(GLOBAL)

# Every outside package is looked for here, once, from the top-level directory, so the imported
# targets below are seen by every folder and a folder's list only links them. What only the tests
# or the benchmarks use is looked for only when they are built: scripts/device.sh configures with
# both off on a machine that has only the device's packages (scripts/install-deps.sh device).

# --- What the product links ----------------------------------------------------------------------

# The operating system's text, property-list and public-suffix services (platform/foundation).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
find_package(Threads REQUIRED)

# JSON: simdjson reads, RapidJSON writes, and the extension channel's messages and the view trees
# are nlohmann-json values.
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
find_package(nlohmann_json 3.10 REQUIRED)
# RapidJSON's package gives only a variable; the target makes it linkable like the others, and
# SYSTEM keeps its headers' warnings out of -Werror builds.
find_package(RapidJSON REQUIRED)
add_library(tandrel_rapidjson INTERFACE)
target_include_directories(tandrel_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
add_library(tandrel::rapidjson ALIAS tandrel_rapidjson)

# Image codecs (platform/ui/images).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# libjpeg's own API, for decoding a band of scanlines at a time (TurboJPEG decodes whole).
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
# zlib's constants for libspng's encoder (its strategy); the image tests also deflate their own
# hostile PNG streams.
pkg_check_modules(ZLIB_PC REQUIRED IMPORTED_TARGET zlib)
# libpng writes the chunks of a payload whose image data is deflated in bands side by side
# (PngBandEncoder); the image and cold-start benchmarks also use it as the plain-way peer.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
# ISA-L's igzip, weighed against zlib for deflating the payload's bands.
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
# lodepng ships no pkg-config file.
find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY lodepng REQUIRED)
add_library(tandrel::lodepng UNKNOWN IMPORTED)
set_target_properties(tandrel::lodepng PROPERTIES
  IMPORTED_LOCATION "${LODEPNG_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LODEPNG_INCLUDE_DIR}")

# Text layout and drawing (platform/ui/drawing).
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)

# The device's server: Boost.Beast on Asio, header-only (docs/decisions.md says why).
find_package(Boost 1.74 REQUIRED)

# --- What only the tests and benchmarks link -----------------------------------------------------

if(TANDREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

if(TANDREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(TANDREL_BUILD_TESTS OR TANDREL_BUILD_BENCH)
  # The server's tests and benchmark speak to it as a client would, through Debian's cpp-httplib.
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# The fuzz targets link only what the product does.
