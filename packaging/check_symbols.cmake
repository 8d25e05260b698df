# SPDX-License-Identifier: BSD-3-Clause
# Run by cpack once the files are staged: the library's exports must be
# those of packaging/libravlink1/symbols, no more and no fewer (a new
# function needs its line there, with the version that brings it).
file(GLOB_RECURSE libs "${CPACK_TEMPORARY_DIRECTORY}/*/libravlink.so.1.*")
if(NOT libs)
  message(FATAL_ERROR "check_symbols: no libravlink.so.1.* staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(GET libs 0 lib)
execute_process(COMMAND dpkg-gensymbols -plibravlink1 -v${CPACK_PACKAGE_VERSION}
    -e${lib} -I${CPACK_RAVLINK_SYMBOLS} -O/dev/null -c4
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_symbols: ${lib} does not match ${CPACK_RAVLINK_SYMBOLS}:\n${out}")
endif()
