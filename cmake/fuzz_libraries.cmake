# The fuzz targets link libraries of the main build (g++) instead of compiling them again.
#
# The main build writes the libraries the fuzz targets link, with every library of ours they
# stand on, into <build>/fuzz-libraries.cmake as imported targets of the same names. The clang
# fuzz build (-DMOKREL_WITH_FUZZ=ON -DMOKREL_FUZZ_LIBRARIES_FROM=<build>) reads that file and
# compiles only the fuzz targets and the parsers they list as their own sources, instrumented
# for coverage; the rest of the code under them was never instrumented, so it is the same code
# either way. Both compilers speak the same C++ ABI over the same libstdc++.

# What fuzz/*/CMakeLists.txt name under LIBS; a name missing here fails the fuzz configure.
set(MOKREL_FUZZ_LIBRARIES
  account_core mokrel_base mokrel_dispatch mokrel_huds mokrel_platform mokrel_plugin_store_core
  mokrel_serverkit mokrel_steam mokrel_updates tavrel_core)

# Our libraries `roots` stand on, themselves included; outside (imported) libraries are left to
# the reading build, which finds them itself (mokrel_find_fuzz_dependencies).
function(mokrel_library_closure out)
  set(queue ${ARGN})
  set(seen ${ARGN})
  while(queue)
    list(POP_FRONT queue current)
    mokrel_links_of(${current} links)
    foreach(lib ${links})
      if(NOT TARGET ${lib} OR lib IN_LIST seen)
        continue()
      endif()
      get_target_property(imported ${lib} IMPORTED)
      if(imported)
        continue()
      endif()
      list(APPEND seen ${lib})
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called at the end of the main build's root CMakeLists.txt.
function(mokrel_export_fuzz_libraries)
  mokrel_library_closure(libraries ${MOKREL_FUZZ_LIBRARIES})
  export(TARGETS ${libraries} FILE ${CMAKE_BINARY_DIR}/fuzz-libraries.cmake)
endfunction()

# The outside libraries the exported ones link, found as the folders of the main build find them
# (the same imported target names).
macro(mokrel_find_fuzz_dependencies)
  find_package(Boost 1.81 REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endmacro()

# The fuzz build's side: the main build's libraries as imported targets, then the fuzz targets.
macro(mokrel_add_fuzz_over_built_libraries)
  set(exported ${MOKREL_FUZZ_LIBRARIES_FROM}/fuzz-libraries.cmake)
  if(NOT EXISTS ${exported})
    message(FATAL_ERROR "${exported} is missing: build the main tree (scripts/build) before the fuzz build")
  endif()
  mokrel_find_fuzz_dependencies()
  include(${exported})
  foreach(lib ${MOKREL_FUZZ_LIBRARIES})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${exported} has no ${lib}")
    endif()
  endforeach()
  add_subdirectory(fuzz)
endmacro()
