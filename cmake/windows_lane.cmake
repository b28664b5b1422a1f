# What the Windows lane builds (see cmake/mingw-w64.cmake). The header-only libraries come
# from the build machine's own packages; GoogleTest is compiled from Debian's sources.

find_package(Threads REQUIRED)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gmock gtest_main)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()

# nlohmann/json and fmt (header-only mode) without the rest of /usr/include.
set(MOKREL_HOST_HEADERS_DIR ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MOKREL_HOST_HEADERS_DIR})
foreach(lib nlohmann fmt)
  if(NOT EXISTS ${MOKREL_HOST_HEADERS_DIR}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${MOKREL_HOST_HEADERS_DIR}/${lib} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MOKREL_HOST_HEADERS_DIR})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MOKREL_HOST_HEADERS_DIR}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

# The C libraries of the codecs and of libsodium, cross-built by scripts/windows-deps into
# build-windows/deps under the names the native lane's package lookups give them; zlib is
# Debian's mingw-w64 package, linked statically.
include(windows_deps)

add_subdirectory(base)
add_subdirectory(platform)
add_subdirectory(host)
add_subdirectory(desktop/core)
add_subdirectory(desktop/services)
add_subdirectory(desktop/text)
add_subdirectory(desktop/steam)
add_subdirectory(memreader)
add_subdirectory(desktop/diag)
add_subdirectory(desktop/google_oauth)
add_subdirectory(desktop/game)
