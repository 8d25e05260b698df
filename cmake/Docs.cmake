# SPDX-License-Identifier: BSD-3-Clause
# The C interface's reference: `cmake --build build --target docs` writes
# HTML into build/docs/html. Any doxygen warning fails the target.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(RAVLINK_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${RAVLINK_DOCS_DIR}/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -f ${RAVLINK_DOCS_DIR}/warnings.txt
    COMMAND Doxygen::doxygen ${RAVLINK_DOCS_DIR}/Doxyfile
    DEPENDS ${PROJECT_SOURCE_DIR}/include/ravlink.h ${RAVLINK_DOCS_DIR}/Doxyfile
    WORKING_DIRECTORY ${RAVLINK_DOCS_DIR}
    COMMENT "Doxygen: the reference of include/ravlink.h"
    VERBATIM)
endif()
