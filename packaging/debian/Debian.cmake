# The Debian package brivon-update: both programs, the udev rule, the desktop entry and icons
# (installed where they are built), and here what only a distribution needs: the AppStream
# metainfo, a manual page per program, the bash completion, the copyright and changelog.
include(GNUInstallDirs)
set(BRIVON_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# Release dates in the package metadata: the sources' date (packaging/CMakeLists.txt).
string(TIMESTAMP BRIVON_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP BRIVON_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# What software centres show, with this release.
if(TARGET brivon-update)
  configure_file(${PROJECT_SOURCE_DIR}/data/com.brivon.update.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/com.brivon.update.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/com.brivon.update.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

if(TARGET brivon-update-cli)
  install(FILES ${BRIVON_PACKAGING_DIR}/completion/brivon-update-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# Manual pages written by help2man from each program's own --help and --version, so they
# say what the program says; the sections --help lacks come from man/PROGRAM.h2m. Sanitizer
# builds are never installed, and their programs are not run during the build.
find_program(BRIVON_HELP2MAN help2man)
if(NOT BRIVON_HELP2MAN)
  message(STATUS "help2man not found: the manual pages are not written (scripts/package-deb.sh installs it)")
elseif(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  foreach(program IN LISTS BRIVON_PACKAGED_PROGRAMS)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      # In English whatever the builder's locale: the command-line tool speaks Chinese under zh_CN.
      # Dated as the sources are, whoever builds it.
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C SOURCE_DATE_EPOCH=${BRIVON_SOURCE_DATE_EPOCH} ${BRIVON_HELP2MAN}
              --no-info --section=1 --include=${BRIVON_PACKAGING_DIR}/man/${program}.h2m --output=${page}
              $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${BRIVON_PACKAGING_DIR}/man/${program}.h2m ${BRIVON_SOURCE_DATE_STAMP}
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    add_custom_target(${program}_man ALL DEPENDS ${page}.gz)
    add_dependencies(brivon_package_contents ${program}_man)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

# The package's copyright and changelog, where Debian keeps them; the changelog names this release.
set(BRIVON_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
configure_file(${BRIVON_PACKAGING_DIR}/debian/changelog.in ${BRIVON_CHANGELOG} @ONLY)
add_custom_command(
  OUTPUT ${BRIVON_CHANGELOG}.gz
  COMMAND gzip -9nkf ${BRIVON_CHANGELOG}
  DEPENDS ${BRIVON_CHANGELOG}
  COMMENT "Compressing the package changelog"
  VERBATIM)
add_custom_target(brivon_changelog ALL DEPENDS ${BRIVON_CHANGELOG}.gz)
add_dependencies(brivon_package_contents brivon_changelog)
if(TARGET brivon_icon)
  add_dependencies(brivon_package_contents brivon_icon)
endif()
install(FILES ${BRIVON_PACKAGING_DIR}/debian/copyright ${BRIVON_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brivon-update)
install(FILES ${BRIVON_PACKAGING_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME brivon-update)

# The programs stripped as Debian strips them (dh_strip): without the compiler's notes in .comment,
# which CPack's plain strip leaves.
if(BRIVON_PACKAGED_PROGRAMS AND CMAKE_STRIP)
  foreach(program IN LISTS BRIVON_PACKAGED_PROGRAMS)
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>")
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"${installed}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endif()

# The package itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brivon Update puts new firmware on a Brivon USB gamepad started in its boot
mode: it finds the gamepad among the HID devices, shows the firmware version
it carries and the version of the chosen firmware file, asks for confirmation
and writes the firmware while a progress bar advances.
.
The package holds the desktop dialog brivon-update, the command-line tool
brivon-update-cli for terminals and scripts, and a udev rule that lets the
user logged in at the desktop update the gamepad without root.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${BRIVON_PACKAGING_DIR}/debian/postinst ${BRIVON_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories in the package as Debian wants them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
