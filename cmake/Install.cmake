# SPDX-License-Identifier: BSD-3-Clause
# Install rules and Debian packages. Components: lib (the shared library),
# dev (header, development symlink, pkg-config file, CMake package), tools
# (ravctl, the simulator, the Wireshark dissector) and wizard.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RAVLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravlink)
# Debian wants shared objects without the executable bit.
set(RAVLINK_LIB_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS ravlink EXPORT ravlinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${RAVLINK_LIB_PERMISSIONS}
    COMPONENT lib NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/ravlink.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# pkg-config: the prefix relative to the file, so that a staged install
# (cmake --install --prefix P) is usable where it lies.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "ravlink: CMAKE_INSTALL_LIBDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH RAVLINK_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" RAVLINK_PC_PREFIX_FROM_PCDIR "${RAVLINK_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravlink.pc.in ${PROJECT_BINARY_DIR}/ravlink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravlink.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(EXPORT ravlinkTargets NAMESPACE ravlink:: DESTINATION ${RAVLINK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravlinkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ravlinkConfig.cmake INSTALL_DESTINATION ${RAVLINK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravlinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravlinkConfig.cmake ${PROJECT_BINARY_DIR}/ravlinkConfigVersion.cmake
  DESTINATION ${RAVLINK_CMAKE_DIR} COMPONENT dev)

# Programs with their manual pages, installed compressed as Debian wants.
set(RAVLINK_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(RAVLINK_MAN_PAGES)
foreach(page ravctl ravlink-stationsim upgrade_utility ravlink-network)
  add_custom_command(OUTPUT ${RAVLINK_MAN_DIR}/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RAVLINK_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${RAVLINK_MAN_DIR}/${page}.1
    COMMAND gzip -9nf ${RAVLINK_MAN_DIR}/${page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 VERBATIM)
  list(APPEND RAVLINK_MAN_PAGES ${RAVLINK_MAN_DIR}/${page}.1.gz)
endforeach()
add_custom_target(ravlink_man_pages ALL DEPENDS ${RAVLINK_MAN_PAGES})
if(TARGET ravctl)
  install(TARGETS ravctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${RAVLINK_MAN_DIR}/ravctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/ravctl/ravctl.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ravctl COMPONENT tools)
  # What scripts read from ravctl --json.
  install(FILES ${PROJECT_SOURCE_DIR}/docs/json-schema.md ${PROJECT_SOURCE_DIR}/docs/ravctl-output.schema.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravlink-tools COMPONENT tools)
endif()
install(TARGETS ravlink-stationsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${RAVLINK_MAN_DIR}/ravlink-stationsim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
if(TARGET ravlink_dissector)
  # Wireshark loads every Lua file of its global plugin folder.
  install(FILES ${RAVLINK_DISSECTOR_LUA}
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins COMPONENT tools)
endif()
if(TARGET upgrade_utility)
  install(TARGETS upgrade_utility RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wizard)
  install(FILES ${RAVLINK_MAN_DIR}/upgrade_utility.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT wizard)
  install(FILES ${PROJECT_SOURCE_DIR}/wizard/upgrade_utility.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT wizard)
  install(FILES ${PROJECT_SOURCE_DIR}/wizard/upgrade_utility.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT wizard)
endif()
# The network window goes with the wizard: both are the desktop programs.
if(TARGET ravlink-network)
  install(TARGETS ravlink-network RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wizard)
  install(FILES ${RAVLINK_MAN_DIR}/ravlink-network.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT wizard)
  install(FILES ${PROJECT_SOURCE_DIR}/netwin/ravlink-network.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT wizard)
  install(FILES ${PROJECT_SOURCE_DIR}/netwin/ravlink-network.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT wizard)
endif()

# ---- Debian packages ---------------------------------------------------------
set(RAVLINK_DEB_lib libravlink1)
set(RAVLINK_DEB_dev libravlink-dev)
set(RAVLINK_DEB_tools ravlink-tools)
set(RAVLINK_DEB_wizard ravlink-wizard)
set(RAVLINK_COMPONENTS lib dev tools)
if(TARGET upgrade_utility)
  list(APPEND RAVLINK_COMPONENTS wizard)
endif()

# The package version carries the commit: 1.23.13509+git<commit date>.<sha>,
# so that every commit's packages upgrade the ones before. Outside a git
# tree the plain version.
set(RAVLINK_PACKAGE_VERSION ${PROJECT_VERSION})
set(RAVLINK_GIT_COMMIT "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%ct %h"
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE RAVLINK_GIT_HEAD
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE RAVLINK_GIT_STATUS)
  if(RAVLINK_GIT_STATUS EQUAL 0 AND RAVLINK_GIT_HEAD MATCHES "^([0-9]+) ([0-9a-f]+)$")
    set(RAVLINK_GIT_TIME ${CMAKE_MATCH_1})
    set(RAVLINK_GIT_COMMIT ${CMAKE_MATCH_2})
  endif()
endif()
# Every date in the packages is the commit's (or SOURCE_DATE_EPOCH's), so two
# builds of one commit give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(RAVLINK_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(DEFINED RAVLINK_GIT_TIME)
  set(RAVLINK_DATE_EPOCH ${RAVLINK_GIT_TIME})
else()
  set(RAVLINK_DATE_EPOCH 0)
endif()
if(DEFINED RAVLINK_GIT_TIME)
  set(ENV{SOURCE_DATE_EPOCH} ${RAVLINK_GIT_TIME})
  string(TIMESTAMP RAVLINK_GIT_DAY "%Y%m%d" UTC)
  set(RAVLINK_PACKAGE_VERSION ${PROJECT_VERSION}+git${RAVLINK_GIT_DAY}.${RAVLINK_GIT_COMMIT})
endif()
set(ENV{SOURCE_DATE_EPOCH} ${RAVLINK_DATE_EPOCH})
string(TIMESTAMP RAVLINK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
set(CPACK_RAVLINK_DATE_EPOCH ${RAVLINK_DATE_EPOCH})

# Every package carries its copyright file and a compressed changelog.
foreach(comp IN LISTS RAVLINK_COMPONENTS)
  set(PACKAGE ${RAVLINK_DEB_${comp}})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in
    ${PROJECT_BINARY_DIR}/packaging/${PACKAGE}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/${PACKAGE}/changelog)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${PACKAGE}/changelog.gz
                ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${comp})
endforeach()
# Both postinst scripts set the capture rights with the same function.
file(READ ${PROJECT_SOURCE_DIR}/packaging/ravlink-tools/capture-rights.sh RAVLINK_CAPTURE_RIGHTS)
foreach(PACKAGE ravlink-tools ravlink-wizard)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/${PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${PACKAGE}/postinst.in
    ${PROJECT_BINARY_DIR}/packaging/${PACKAGE}/postinst @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ravlink-tools/README.Debian
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${RAVLINK_DEB_tools} COMPONENT tools)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravlink)
set(CPACK_PACKAGE_VENDOR "The ravlink developers")
set(CPACK_PACKAGE_CONTACT "The ravlink developers <ravlink@example.org>")
set(CPACK_PACKAGE_VERSION ${RAVLINK_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Stripped programs and library, their debug information in -dbgsym packages
# (which strip on their own: CPACK_STRIP_FILES would leave nothing to keep).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/fix_dbgsym.cmake)
set(CPACK_COMPONENTS_ALL ${RAVLINK_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPACK_COMPONENT_<C>_DEPENDS become Depends on the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# ravctl and the wizard need libravlink.so.1 from the build tree to be
# resolved; their dependency on it comes from the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/core)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ravlink.example.org/")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${RAVLINK_DEB_lib})
# Multi-Arch: this CPack writes no such field of its own, so it follows the
# section's line.
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION "libs\nMulti-Arch: same")
# Only the library package holds a shared object: a shlibs file and the
# ldconfig trigger for it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig through the trigger alone, so the maintainer scripts stay empty
# (without them CPack would write ldconfig calls; lintian is told why).
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libravlink1/triggers
  ${PROJECT_SOURCE_DIR}/packaging/libravlink1/postinst ${PROJECT_SOURCE_DIR}/packaging/libravlink1/postrm)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/libravlink1/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${RAVLINK_DEB_lib} COMPONENT lib)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Programs built against the library depend on this version or later; the
# symbols file says which version brought each function, and a package build
# fails when the library's exports and the file differ.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
list(APPEND CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libravlink1/symbols)
set(CPACK_RAVLINK_SYMBOLS ${PROJECT_SOURCE_DIR}/packaging/libravlink1/symbols)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/check_symbols.cmake)
# Hands the date over to cpack's environment.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
set(CPACK_COMPONENT_LIB_DESCRIPTION "management of HomePlug AV powerline stations (library)
libravlink finds the HomePlug AV powerline stations behind the computer's
Ethernet adapters and reads, configures, restarts and upgrades them over raw
Ethernet management frames.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${RAVLINK_DEB_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_COMPONENT_DEV_DESCRIPTION "management of HomePlug AV powerline stations (development files)
The C header, pkg-config file and CMake package (ravlink::ravlink) for
programs using libravlink.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${RAVLINK_DEB_tools})
set(CPACK_COMPONENT_TOOLS_DEPENDS lib)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "tshark | wireshark")
# The ravlink group and the debconf question whether its members may capture.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "adduser, libcap2-bin, debconf (>= 0.5) | debconf-2.0")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/ravlink-tools/config
  ${PROJECT_SOURCE_DIR}/packaging/ravlink-tools/templates
  ${PROJECT_BINARY_DIR}/packaging/ravlink-tools/postinst
  ${PROJECT_SOURCE_DIR}/packaging/ravlink-tools/postrm)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "command-line tool and simulator for HomePlug AV powerline stations
ravctl discovers, reads, configures, backs up, restores, restarts and
upgrades powerline stations from a shell or a script. ravlink-stationsim
simulates stations on a veth interface in a private network namespace.
A Wireshark dissector shows the vendor management messages.")

set(CPACK_DEBIAN_WIZARD_PACKAGE_NAME ${RAVLINK_DEB_wizard})
set(CPACK_COMPONENT_WIZARD_DEPENDS lib)
set(CPACK_DEBIAN_WIZARD_PACKAGE_RECOMMENDS p7zip-full)
# The group and the answer come from ravlink-tools; the capability is set
# again on the wizard's own programs at each of its upgrades.
set(CPACK_DEBIAN_WIZARD_PACKAGE_DEPENDS "ravlink-tools (= ${RAVLINK_PACKAGE_VERSION}), libcap2-bin, debconf (>= 0.5) | debconf-2.0")
set(CPACK_DEBIAN_WIZARD_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/ravlink-wizard/postinst)
set(CPACK_COMPONENT_WIZARD_DESCRIPTION "desktop programs for HomePlug AV powerline stations
upgrade_utility finds every powerline station behind every Ethernet adapter
and upgrades each one with the package of its model and region, keeping its
network key, network identifier, LED setting and device name.
ravlink-network draws the stations as a map with the PHY rate of every link,
the rates over time and each station's tone map.")

include(CPack)
