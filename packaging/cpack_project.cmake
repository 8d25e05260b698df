# SPDX-License-Identifier: BSD-3-Clause
# Read by cpack: the DEB generator takes every time in the packages from
# SOURCE_DATE_EPOCH; without one from the caller, the commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND DEFINED CPACK_RAVLINK_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_RAVLINK_DATE_EPOCH})
endif()
