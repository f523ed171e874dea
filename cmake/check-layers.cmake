# The include direction of every source file of the tool. The layers, from
# the bottom: platform, diagnostics, textio, driver, app. A file may include
# the headers of its own layer and of the layers below it, each by its
# "layer/file.h" name; an include of a layer above it, of a path that is not
# a layer's, or one that climbs with "..", is refused.
#
#   cmake -DROOT=<tree> -P check-layers.cmake     checks the tree
#   cmake -DSELF_TEST=ON -DWORK=<dir> -P check-layers.cmake
#                                                 plants every include in a
#                                                 scratch tree and checks that
#                                                 the check refuses exactly the
#                                                 wrong-way ones
cmake_minimum_required(VERSION 3.25)

set(layers platform diagnostics textio driver app)

# Sets ${out} to the list of "file: include" violations under ${root}.
function(find_violations root out)
  set(found "")
  list(LENGTH layers layer_count)
  math(EXPR last "${layer_count} - 1")
  foreach(level RANGE ${last})
    list(GET layers ${level} layer)
    file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
    foreach(source ${sources})
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
        string(REGEX MATCH "^[^/]*" first "${path}")
        list(FIND layers "${first}" target)
        file(RELATIVE_PATH shown "${root}" "${source}")
        if(path MATCHES "(^|/)\\.\\.(/|$)" OR target EQUAL -1 OR target GREATER level)
          list(APPEND found "${shown}: ${path}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  # Every layer includes every other one, one pair per scratch tree.
  set(failures "")
  foreach(from ${layers})
    list(FIND layers ${from} from_level)
    foreach(to ${layers} "tests" "../textio")
      list(FIND layers ${to} to_level)
      set(tree "${WORK}/pair-${from}-${to_level}")
      file(REMOVE_RECURSE "${tree}")
      file(WRITE "${tree}/${from}/file.cpp" "#include <cstddef>\n#include \"${to}/file.h\"\n")
      find_violations("${tree}" violations)
      if(to_level EQUAL -1 OR to_level GREATER from_level)
        set(expected "refused")
      else()
        set(expected "allowed")
      endif()
      if(violations)
        set(got "refused")
      else()
        set(got "allowed")
      endif()
      if(NOT got STREQUAL expected)
        list(APPEND failures "${from} including ${to}: ${got}, expected ${expected}")
      endif()
      file(REMOVE_RECURSE "${tree}")
    endforeach()
  endforeach()
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "the layer check is wrong:\n  ${text}")
  endif()
  message(STATUS "layer check: every wrong-way include refused, every allowed one passed")
  return()
endif()

find_violations("${ROOT}" violations)
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes against the layering (a layer includes only itself and the layers below it):\n  ${text}")
endif()
message(STATUS "layering: every include goes to the same layer or one below")
