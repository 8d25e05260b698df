# SPDX-License-Identifier: BSD-3-Clause
# Run by cpack after packaging: this CPack writes the staging folder's
# absolute paths into the -dbgsym packages' md5sums, which neither dpkg
# (debsums) can use nor two builds share. Each .ddeb is unpacked, its
# md5sums written again with paths relative to the root, and packed again
# with dpkg-deb (which clamps the times to SOURCE_DATE_EPOCH and sorts the
# files).
foreach(pkg IN LISTS CPACK_PACKAGE_FILES)
  if(NOT pkg MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree "${pkg}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${pkg}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB_RECURSE files RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(f IN LISTS files)
    file(MD5 "${tree}/${f}" sum)
    string(APPEND sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${pkg}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
