# Shared helpers for the native targets.

# Warnings for our own code; with MOKREL_WERROR (set by scripts/build, so in CI) they fail the
# build. Headers of other libraries come in as system headers and are not ours to fix.
function(mokrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>
    $<$<BOOL:${MOKREL_WERROR}>:-Werror>)
endfunction()

# Line tables and function names are all a backtrace or a profile needs; full debug info makes
# the Beast- and JSON-heavy files take a third longer to compile. MOKREL_FULL_DEBUG_INFO brings
# it back for a debugging session.
option(MOKREL_FULL_DEBUG_INFO "Full debug info (-g) instead of line tables (-g1) in RelWithDebInfo" OFF)
if(NOT MOKREL_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The tests' shared helpers (tests/support/): fixtures, temporary folders, a minisign key pair.
add_library(mokrel_test_support INTERFACE)
target_include_directories(mokrel_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

# mokrel_test(<name> SOURCES <files...> LIBS <targets...> [MAY_SKIP <Suite.Case...>])
# A GoogleTest executable in build/tests, registered with CTest. Tests run with the
# source tree and the shared fixtures folder in their environment. The cases named in MAY_SKIP
# (those that skip themselves when a tool they need is missing, as under wine) are each a CTest
# test of their own, which CTest reports as skipped rather than passed when the case skips.
function(mokrel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;MAY_SKIP" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mokrel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Test code compiles at -O1: half the time of -O2 for GoogleTest and Beast templates, while
  # the code under test keeps its libraries' own optimisation. (-O0 compiles a third faster
  # still, but the tests that feed a whole match through JSON run ten times slower.)
  # -pthread on every test (GTK's flags bring it to some), so all of them can share one
  # precompiled header.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1> -pthread)
  mokrel_warnings(${name})
  # GoogleTest's and GoogleMock's headers are compiled once for every test, not once per file.
  # Not in the Windows lane, whose platform definitions (NOMINMAX, UNICODE…) only some tests get.
  if(WIN32)
  elseif(NOT TARGET mokrel_test_pch)
    add_library(mokrel_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_pch.cpp)
    target_link_libraries(mokrel_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(mokrel_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    # Compiled as the test programs are: -O1, -pthread, as a position-independent executable.
    target_compile_options(mokrel_test_pch PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1> -pthread -fPIE)
    mokrel_warnings(mokrel_test_pch)
  endif()
  if(TARGET mokrel_test_pch)
    target_precompile_headers(${name} REUSE_FROM mokrel_test_pch)
  endif()
  set(environment "MOKREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};MOKREL_FIXTURES=${MOKREL_FIXTURES_DIR};MOKREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;MOKREL_LIB_DIR=${CMAKE_BINARY_DIR}/lib")
  if(T_MAY_SKIP)
    list(JOIN T_MAY_SKIP ":" others)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${others})
    foreach(case ${T_MAY_SKIP})
      add_test(NAME ${name}.${case} COMMAND ${name} --gtest_filter=${case})
      set_tests_properties(${name}.${case} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()

# mokrel_embed_text(<target> <file> <namespace>::<name>)
# A page or script kept as its own file (so editors and linters read it) compiled into
# <target> as `extern const std::string_view <name>`, byte for byte, by tools/embed_assets.
function(mokrel_embed_text target file name)
  get_filename_component(src ${file} ABSOLUTE)
  get_filename_component(stem ${file} NAME)
  string(MAKE_C_IDENTIFIER ${stem} stem)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${stem}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed_assets --text ${src} ${out} ${name}
    DEPENDS embed_assets ${src}
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# The shared fixtures (real files recorded elsewhere) sit in shared/fixtures beside the checkout;
# the environment variable MOKREL_FIXTURES, read when the build is configured, names another
# folder. Tests get the folder in their environment under the same name.
if(DEFINED ENV{MOKREL_FIXTURES} AND NOT "$ENV{MOKREL_FIXTURES}" STREQUAL "")
  get_filename_component(MOKREL_FIXTURES_DIR "$ENV{MOKREL_FIXTURES}" ABSOLUTE)
else()
  get_filename_component(MOKREL_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)
endif()
if(NOT EXISTS "${MOKREL_FIXTURES_DIR}/README.md")
  message(WARNING "shared fixtures not found in ${MOKREL_FIXTURES_DIR} (set MOKREL_FIXTURES); "
                  "tests that read them will fail")
endif()

# mokrel_fuzz(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target (clang only); CTest runs it for a short smoke run over its corpus folder
# fuzz/<name>/corpus when one exists.
function(mokrel_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -gline-tables-only)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  foreach(lib ${F_LIBS})
    if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
      message(FATAL_ERROR "${name} links ${lib}, which the fuzz build does not have: "
                          "add it to MOKREL_FUZZ_LIBRARIES (cmake/fuzz_libraries.cmake)")
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  mokrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # New inputs go to a corpus folder in the build tree; the committed inputs in corpus/ beside
  # the target are read only. A target without them would start every run from nothing.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  file(GLOB seed_files ${seeds}/*)
  if(NOT seed_files)
    message(FATAL_ERROR "${name}: no starting inputs in ${seeds}")
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=20 -timeout=5 ${work} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# mokrel_floors(<name> FLOORS <floor>... [TESTING <room>] HOLD <targets...>)
# The floors of the current source folder's rooms (cmake/floors.cmake), ground first, each floor
# its rooms joined by commas ("stats,features"). An include of a room beside or above the
# including file's fails the build before any target in HOLD compiles, and again whenever a file
# of the folder changes; CTest runs the same check as the test <name>.
function(mokrel_floors name)
  cmake_parse_arguments(F "" "TESTING" "FLOORS;HOLD" ${ARGN})
  list(JOIN F_FLOORS "/" floors)
  set(script ${CMAKE_SOURCE_DIR}/cmake/floors.cmake)
  set(args -DDIR=${CMAKE_CURRENT_SOURCE_DIR} -DFLOORS=${floors})
  if(F_TESTING)
    list(APPEND args -DTESTING=${F_TESTING})
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} ${args} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking the floors of ${CMAKE_CURRENT_SOURCE_DIR}")
  add_custom_target(${name} DEPENDS ${stamp})
  foreach(target ${F_HOLD})
    add_dependencies(${target} ${name})
  endforeach()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} ${args} -P ${script})
endfunction()
