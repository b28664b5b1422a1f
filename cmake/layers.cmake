# The floors of the native tree. The servers (the sidecar, the account stand-in, the HTTP layer
# they share and the tools that feed them) stand on base/, serverkit/ and platform/: none of
# their targets may link a library of the host or of the desktop program, directly or through
# another library. mokrel_check_layers(), called at the end of the root CMakeLists.txt, fails
# the configure naming the target, the library and the way it came in.

set(MOKREL_SERVER_DIRS serverkit sidecar devservices tools)
set(MOKREL_FORBIDDEN_FOR_SERVERS host desktop)

# Every target defined in `dir` and the folders below it.
function(mokrel_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    mokrel_targets_under(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets of the given top folders; the root adds some of their subfolders on their own
# (devservices/account, tools/gamefeed), so every folder it added under one of them counts.
function(mokrel_targets_of_folders out)
  set(all)
  get_property(added DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${added})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    foreach(folder ${ARGN})
      string(FIND "${rel}/" "${folder}/" at)
      if(at EQUAL 0)
        mokrel_targets_under(${dir} found)
        list(APPEND all ${found})
      endif()
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# What `target` links, directly and through its interface, as target names (LINK_ONLY taken off).
function(mokrel_links_of target out)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1")
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# Fails the configure when `target` reaches one of `forbidden`; the message names the chain.
function(mokrel_refuse_links target forbidden)
  set(queue ${target})
  set(seen ${target})
  string(MAKE_C_IDENTIFIER "${target}" key)
  set(chain_${key} "${target}")
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "${current}" key)
    set(chain "${chain_${key}}")
    mokrel_links_of(${current} links)
    foreach(lib ${links})
      if(NOT TARGET ${lib} OR lib IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${lib})
      if(lib IN_LIST forbidden)
        message(FATAL_ERROR
          "server target '${target}' links '${lib}' (${chain} -> ${lib}): the servers may link "
          "base/, serverkit/ and platform/ (and outside libraries), never a library of the host "
          "or of the desktop program.")
      endif()
      string(MAKE_C_IDENTIFIER "${lib}" key)
      set(chain_${key} "${chain} -> ${lib}")
      list(APPEND queue ${lib})
    endforeach()
  endwhile()
endfunction()

function(mokrel_check_layers)
  mokrel_targets_of_folders(servers ${MOKREL_SERVER_DIRS})
  mokrel_targets_of_folders(forbidden ${MOKREL_FORBIDDEN_FOR_SERVERS})
  foreach(target ${servers})
    mokrel_refuse_links(${target} "${forbidden}")
  endforeach()
endfunction()
