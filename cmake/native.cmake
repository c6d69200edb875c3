# The native build: stand-in host, artwork generator, tests and benchmarks.
set(GAUGE_DIST_DIR "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Where the shipped modules are")
set(GAUGE_MODULE_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/modules" CACHE PATH "The module build tree")
add_compile_options(-Wall -Wextra)
enable_testing()

find_package(PkgConfig REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
# GAUGE_FUZZ: a build of its own (scripts/fuzz.sh, clang) holding only the
# host libraries and the fuzz targets.
option(GAUGE_FUZZ "Build only the fuzz targets (clang, libFuzzer, AddressSanitizer)" OFF)
if(GAUGE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address)
  add_subdirectory(host)
  add_subdirectory(tests/fuzz)
  return()
endif()
# GAUGE_SANITIZE: a build of its own (scripts/test.sh --sanitize) of the host,
# the renderer and the tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# float-to-integer overflow included; any report fails the test.
option(GAUGE_SANITIZE "Build the host and tests with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(GAUGE_SANITIZE)
  set(sanitizers -fsanitize=address,undefined,float-cast-overflow)
  # -O1 and line tables (-g1), after the build type's flags: a third of the
  # compile time of -O3 -g, and reports still name file and line. GCC's
  # maybe-uninitialized warnings are false alarms under the sanitizers' checks.
  add_compile_options(${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1
    -Wno-maybe-uninitialized)
  add_link_options(${sanitizers})
  add_compile_definitions(GAUGE_SANITIZE)
endif()
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
find_package(GTest REQUIRED)

add_subdirectory(host)
add_subdirectory(tools/artwork)
add_subdirectory(tests)
if(NOT GAUGE_SANITIZE)
  add_subdirectory(bench)
endif()
include(cmake/install.cmake)
