# SPDX-License-Identifier: BSD-3-Clause
# ravlink_include_root(TARGET VISIBILITY PATH...): gives TARGET an include
# folder of its own in the build tree that holds only the named paths of the
# source tree (as links, spelled as in the sources: "core/wire", "station").
# A target that does not link TARGET cannot reach those headers at all, so an
# include against the layer order fails to compile instead of only being
# discouraged.
function(ravlink_include_root target visibility)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility} ${root})
endfunction()
