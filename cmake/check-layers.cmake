# The include direction of every source file of the tool. The layers, from
# the bottom: platform, diagnostics, textio, then driver (the tool) and
# params (the companion program) side by side, each on textio and neither
# on the other, and app, the entry points, on both. A file may include the
# headers of its own layer and of the layers it uses, each by its
# "layer/file.h" name; an include of any other layer, of a path that is not
# a layer's, or one that climbs with "..", is refused.
#
#   cmake -DROOT=<tree> -P check-layers.cmake     checks the tree
#   cmake -DSELF_TEST=ON -DWORK=<dir> -P check-layers.cmake
#                                                 plants every include in a
#                                                 scratch tree and checks that
#                                                 the check refuses exactly the
#                                                 wrong-way ones
cmake_minimum_required(VERSION 3.25)

set(layers platform diagnostics textio driver params app)
# The layers that each layer uses, besides itself.
set(uses_platform "")
set(uses_diagnostics platform)
set(uses_textio diagnostics platform)
set(uses_driver textio diagnostics platform)
set(uses_params textio diagnostics platform)
set(uses_app driver params textio diagnostics platform)

# Sets ${out} to the list of "file: include" violations under ${root}.
function(find_violations root out)
  set(found "")
  foreach(layer ${layers})
    file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/${layer}/*.h" "${root}/${layer}/*.cpp")
    foreach(source ${sources})
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
        string(REGEX MATCH "^[^/]*" first "${path}")
        file(RELATIVE_PATH shown "${root}" "${source}")
        if(path MATCHES "(^|/)\\.\\.(/|$)" OR NOT (first STREQUAL layer OR first IN_LIST uses_${layer}))
          list(APPEND found "${shown}: ${path}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(SELF_TEST)
  # Every layer includes every other one, one pair per scratch tree. The
  # includes that must pass, written out on their own: every other one,
  # and every include of "tests" or of a path that climbs, must be refused.
  set(allowed_pairs
      platform:platform
      diagnostics:diagnostics diagnostics:platform
      textio:textio textio:diagnostics textio:platform
      driver:driver driver:textio driver:diagnostics driver:platform
      params:params params:textio params:diagnostics params:platform
      app:app app:driver app:params app:textio app:diagnostics app:platform)
  set(failures "")
  foreach(from ${layers})
    foreach(to ${layers} "tests" "../textio")
      list(FIND layers ${to} to_level)
      set(tree "${WORK}/pair-${from}-${to_level}")
      file(REMOVE_RECURSE "${tree}")
      file(WRITE "${tree}/${from}/file.cpp" "#include <cstddef>\n#include \"${to}/file.h\"\n")
      find_violations("${tree}" violations)
      if("${from}:${to}" IN_LIST allowed_pairs)
        set(expected "allowed")
      else()
        set(expected "refused")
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
  message(FATAL_ERROR "includes against the layering (a layer includes only itself and the layers it uses):\n  ${text}")
endif()
message(STATUS "layering: every include goes to its own layer or to one it uses")
