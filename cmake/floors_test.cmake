# The floors check over a small tree (testdata/floors): `low` < `mid,side` < `high` < `top`.
# It must fail, naming each include against the floors and none that they allow. (The real trees'
# own checks, desktop_floors and tavrel_floors, show it passing.)
#
# Run as a script: cmake -P floors_test.cmake

cmake_minimum_required(VERSION 3.25)

set(tree ${CMAKE_CURRENT_LIST_DIR}/testdata/floors)
set(check ${CMAKE_CURRENT_LIST_DIR}/floors.cmake)
set(floors "low/mid,side/high/top")
set(failures)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DDIR=${tree} -DFLOORS=${floors} -DTESTING=testing -P ${check}
  RESULT_VARIABLE code ERROR_VARIABLE out OUTPUT_VARIABLE out)
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
if(code EQUAL 0)
  list(APPEND failures "the tree with refused includes passed")
endif()
foreach(refused
    "low/reaches_up.cpp: low/ may not include high/, a room above it"
    "mid/mid.cpp: mid/ may not include side/, a room beside it"
    "low/uses_helper.cpp: only tests include testing/"
    "stray/stray.cpp: the folder 'stray' is on no floor of floors/")
  string(FIND "${out}" "${refused}" at)
  if(at EQUAL -1)
    list(APPEND failures "not refused: ${refused}")
  endif()
endforeach()
# Downward includes, another library's header, a missing one, a test's or a helper's reach.
foreach(allowed "low/low.hpp\"" "base/result" "missing.hpp" "low/low_test.cpp:" "testing/helper.cpp:"
    " top.cpp:" "mid/mid.hpp\"")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "refused what the floors allow: ${allowed}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "floors check:\n  ${text}\n(its output: ${out})")
endif()
