# Writes a C++ source holding the migrations listed in migrations.json, each with its SQL file's
# text minus the one newline that ends the file. The front end's tests read the same files with the
# same rule (web/test/sqlFake.ts), so both sides run one SQL text.
# Usage: cmake -DMANIFEST=<migrations.json> -DOUT=<file.cpp> -P embed_migrations.cmake
file(READ "${MANIFEST}" manifest)
get_filename_component(dir "${MANIFEST}" DIRECTORY)
string(JSON count LENGTH "${manifest}")
math(EXPR last "${count} - 1")
set(body "")
foreach(i RANGE ${last})
  string(JSON version GET "${manifest}" ${i} version)
  string(JSON description GET "${manifest}" ${i} description)
  string(JSON name GET "${manifest}" ${i} file)
  file(READ "${dir}/${name}" sql)
  string(REGEX REPLACE "\n$" "" sql "${sql}")
  string(FIND "${sql}" ")mokrelsql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} contains the raw-string delimiter")
  endif()
  string(REPLACE "\\" "\\\\" description "${description}")
  string(REPLACE "\"" "\\\"" description "${description}")
  string(APPEND body "      {${version}, \"${description}\", R\"mokrelsql(${sql})mokrelsql\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from desktop/core/migrations/migrations.json; do not edit.\n"
  "#include \"core/migrations.hpp\"\n\nnamespace mokrel {\n\n"
  "std::vector<host::plugins::Migration> migrations() {\n  return {\n${body}  };\n}\n\n}  // namespace mokrel\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
