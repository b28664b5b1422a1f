# The floors of one folder's rooms (its first-level folders), ground first. A file may include
# a header of its own room or of a room on a floor below its own; an include of a room beside it
# (the same floor) or above it fails. Files directly in the folder are the room `top`. A testing
# room, when named, holds test helpers: any test (`*_test.cpp`, `*_support.hpp`) may include
# them, no other file may. An include that names no file of the folder is another library's.
#
# Run as a script:
#   cmake -DDIR=<folder> -DFLOORS=<floor>/<floor>/... [-DTESTING=<room>] [-DSTAMP=<file>]
#         -P floors.cmake
# where each floor is its rooms joined by commas ("game,observers/stats,features/server").
# It names every refused include and fails; with none it touches STAMP when given. Builds call
# it through mokrel_floors (cmake/mokrel.cmake).

cmake_minimum_required(VERSION 3.25)

if(NOT DIR OR NOT FLOORS)
  message(FATAL_ERROR "floors.cmake: set DIR and FLOORS")
endif()
get_filename_component(folder "${DIR}" NAME)
string(REPLACE "/" ";" levels "${FLOORS}")

# The floor of every room, as variables floor_<room>.
set(floor 0)
set(rooms)
foreach(level ${levels})
  string(REPLACE "," ";" level_rooms "${level}")
  foreach(room ${level_rooms})
    set(floor_${room} ${floor})
    list(APPEND rooms ${room})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()
if(TESTING)
  list(APPEND rooms ${TESTING})
endif()

file(GLOB_RECURSE sources RELATIVE ${DIR} ${DIR}/*.cpp ${DIR}/*.hpp)
set(refused)
foreach(rel ${sources})
  get_filename_component(dir "${rel}" DIRECTORY)
  if(dir STREQUAL "")
    set(room top)
  else()
    string(REGEX REPLACE "/.*" "" room "${dir}")
  endif()
  if(NOT room IN_LIST rooms)
    list(APPEND refused "${rel}: the folder '${room}' is on no floor of ${folder}/")
    continue()
  endif()
  string(REGEX MATCH "(_test\\.cpp|_support\\.hpp)$" is_test "${rel}")
  file(STRINGS ${DIR}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" target "${header}")
    if(NOT EXISTS ${DIR}/${header} OR target STREQUAL room)
      continue()  # another library's header, or the own room
    endif()
    if(TESTING AND target STREQUAL TESTING)
      if(NOT is_test AND NOT room STREQUAL TESTING)
        list(APPEND refused "${rel}: only tests include ${TESTING}/ (${line})")
      endif()
      continue()
    endif()
    if(NOT DEFINED floor_${target})
      list(APPEND refused "${rel}: ${target}/ is on no floor of ${folder}/ (${line})")
      continue()
    endif()
    if((TESTING AND room STREQUAL TESTING) OR floor_${target} LESS floor_${room})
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
  string(REPLACE "/" " < " floors "${FLOORS}")
  message(FATAL_ERROR "${folder} includes against the floors (${floors}):\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
