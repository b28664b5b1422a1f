# Imported targets over the static libraries scripts/windows-deps builds into
# build-windows/deps, named as the native lane's find_package/pkg_check_modules calls name them.
set(MOKREL_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)

function(mokrel_windows_dep target file)
  set(lib ${MOKREL_WINDOWS_DEPS}/lib/${file})
  if(NOT EXISTS ${lib})
    message(FATAL_ERROR "${lib} is missing: scripts/build --windows builds it (scripts/windows-deps)")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${lib}
    INTERFACE_INCLUDE_DIRECTORIES ${MOKREL_WINDOWS_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS "${ARGN}")
endfunction()

mokrel_windows_dep(PkgConfig::SODIUM libsodium.a SODIUM_STATIC)
mokrel_windows_dep(PkgConfig::LIBDEFLATE libdeflate.a)
mokrel_windows_dep(PkgConfig::LZMA liblzma.a LZMA_API_STATIC)
mokrel_windows_dep(PkgConfig::ZSTD libzstd.a)
# bzlib.h declares the functions (rather than pointers into a DLL loaded by hand) with BZ_EXPORT.
mokrel_windows_dep(BZip2::BZip2 libbz2.a BZ_EXPORT)

# Debian's package also has the DLL's import library; the programs carry zlib themselves.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
