# The floors of the sidecar (sidecar/), ground first. A file may include a header of its own
# room or of a room on a floor below its own; an include of a room beside it (the same floor) or
# above it fails. Files directly in sidecar/ (main.cpp and the program's own tests) are the top.
# testing/ holds test helpers: any test (`*_test.cpp`, `*_support.hpp`) may include them, no
# other file may.
#
# Run as a script: cmake -DSIDECAR_DIR=<dir> [-DSTAMP=<file>] -P sidecar_floors.cmake
# It names every refused include and fails; with none it touches STAMP when given.

cmake_minimum_required(VERSION 3.25)

set(TAVREL_FLOORS "game,observers" "stats,features" "server" "top,samples")

if(NOT SIDECAR_DIR)
  message(FATAL_ERROR "sidecar_floors.cmake: set SIDECAR_DIR")
endif()

# The floor of every room, as variables floor_<room>.
set(floor 0)
set(rooms)
foreach(level ${TAVREL_FLOORS})
  string(REPLACE "," ";" level_rooms "${level}")
  foreach(room ${level_rooms})
    set(floor_${room} ${floor})
    list(APPEND rooms ${room})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()
list(APPEND rooms testing)

file(GLOB_RECURSE sources RELATIVE ${SIDECAR_DIR} ${SIDECAR_DIR}/*.cpp ${SIDECAR_DIR}/*.hpp)
set(refused)
foreach(rel ${sources})
  get_filename_component(dir "${rel}" DIRECTORY)
  if(dir STREQUAL "")
    set(room top)
  else()
    string(REGEX REPLACE "/.*" "" room "${dir}")
  endif()
  if(NOT room IN_LIST rooms)
    list(APPEND refused "${rel}: the folder '${room}' is on no floor (cmake/sidecar_floors.cmake)")
    continue()
  endif()
  string(REGEX MATCH "(_test\\.cpp|_support\\.hpp)$" is_test "${rel}")
  file(STRINGS ${SIDECAR_DIR}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" target "${header}")
    if(NOT EXISTS ${SIDECAR_DIR}/${header} OR target STREQUAL room)
      continue()  # another library's header (plovik's testing/ among them), or the own room
    endif()
    if(target STREQUAL "testing")
      if(NOT is_test AND NOT room STREQUAL "testing")
        list(APPEND refused "${rel}: only tests include testing/ (${line})")
      endif()
      continue()
    endif()
    if(room STREQUAL "testing" OR floor_${target} LESS floor_${room})
      continue()  # test helpers reach any room; everyone else reaches down
    endif()
    if(floor_${target} EQUAL floor_${room})
      set(why "beside it")
    else()
      set(why "above it")
    endif()
    list(APPEND refused "${rel}: ${room}/ may not include ${target}/, a room ${why} (${line})")
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n  " text)
  list(JOIN TAVREL_FLOORS " < " floors)
  message(FATAL_ERROR "sidecar includes against the floors (${floors}):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
