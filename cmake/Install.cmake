# Installation (cmake --install, honouring CMAKE_INSTALL_PREFIX and DESTDIR) and the Debian
# package (cpack -G DEB). Kept apart from the build's own CMakeLists.txt.
include(GNUInstallDirs)

set(KORVEX_DIST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/dist)
set(KORVEX_DIST_OUT ${CMAKE_CURRENT_BINARY_DIR}/dist)
set(KORVEX_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/korvex)
set(KORVEX_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvex)
file(MAKE_DIRECTORY ${KORVEX_DIST_OUT})

# The programs find their data from their own directory, so the tree can move to any prefix;
# this keeps that true for a layout whose bin/ and share/ are not siblings.
file(RELATIVE_PATH KORVEX_DATA_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/korvex)
set_source_files_properties(level/DataFiles.cpp PROPERTIES
  COMPILE_DEFINITIONS "KORVEX_DATA_FROM_BINDIR=\"${KORVEX_DATA_FROM_BINDIR}\"")

# Debian wants manual pages and changelogs compressed, reproducibly (no name, no time stamp).
set(KORVEX_GZIPPED)
foreach(name korvex-cli.1 korvex.1 changelog)
  add_custom_command(OUTPUT ${KORVEX_DIST_OUT}/${name}.gz
    COMMAND sh -c "gzip -9n -c '${KORVEX_DIST_DIR}/${name}' > '${KORVEX_DIST_OUT}/${name}.gz'"
    DEPENDS ${KORVEX_DIST_DIR}/${name} VERBATIM)
  list(APPEND KORVEX_GZIPPED ${KORVEX_DIST_OUT}/${name}.gz)
endforeach()
set(KORVEX_DIST_OUTPUTS ${KORVEX_GZIPPED})

install(TARGETS korvex-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/Fendral.knownvalues.txt DESTINATION ${KORVEX_INSTALL_DATA_DIR})
install(FILES ${KORVEX_DIST_OUT}/korvex-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KORVEX_DIST_DIR}/copyright ${KORVEX_DIST_OUT}/changelog.gz DESTINATION ${KORVEX_INSTALL_DOC_DIR})

if(TARGET korvex)
  install(TARGETS korvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${KORVEX_DIST_OUT}/korvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${KORVEX_DIST_DIR}/korvex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KORVEX_DIST_DIR}/korvex.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(FILES ${KORVEX_DIST_DIR}/korvex.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # The bitmap icon is drawn from the SVG, so there is one picture to keep.
  find_program(KORVEX_RSVG_CONVERT rsvg-convert)
  if(KORVEX_RSVG_CONVERT)
    add_custom_command(OUTPUT ${KORVEX_DIST_OUT}/48x48/korvex.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEX_DIST_OUT}/48x48
      COMMAND ${KORVEX_RSVG_CONVERT} -w 48 -h 48 -o ${KORVEX_DIST_OUT}/48x48/korvex.png ${KORVEX_DIST_DIR}/korvex.svg
      DEPENDS ${KORVEX_DIST_DIR}/korvex.svg VERBATIM)
    list(APPEND KORVEX_DIST_OUTPUTS ${KORVEX_DIST_OUT}/48x48/korvex.png)
    install(FILES ${KORVEX_DIST_OUT}/48x48/korvex.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
  else()
    message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the 48x48 icon will not be installed")
  endif()
endif()
add_custom_target(korvex_dist ALL DEPENDS ${KORVEX_DIST_OUTPUTS})

if(KORVEX_BUILD_TESTS)
  # The manual pages name every command and option that --help lists, and no other.
  add_test(NAME install.ManPagesMatchTheHelp
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-manpages ${KORVEX_DIST_DIR}
            $<TARGET_FILE:korvex-cli> $<$<TARGET_EXISTS:korvex>:$<TARGET_FILE:korvex>>)
  if(TARGET korvex)
    add_test(NAME install.IntoATemporaryDestdir
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-install ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(install.IntoATemporaryDestdir PROPERTIES TIMEOUT 300)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and editor for the levels of the game Quenmire")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Korvex opens the levels of the game Quenmire, shows them in a 3D view and\n"
  "lets you fly through them, saves a level back into the game's files and\n"
  "exports level tables. korvex-cli reads, renders and rewrites levels\n"
  "without a display.")
set(KORVEX_PACKAGE_MAINTAINER "Korvex maintainers <maintainers@korvex.example.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KORVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not found by shlibdeps: the overlay font is read from its file, and the off-screen renderer
# needs Mesa's EGL and drivers behind the dispatch libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
