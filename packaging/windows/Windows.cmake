# Windows: the programs as a portable zip (CPack's ZIP generator: unzip and run, nothing
# installed) and as an MSI installer built on Debian by msitools' wixl.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME brivon-update-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Stripped when linked (platform/win32); stripping again would only change its time stamp.
set(CPACK_STRIP_FILES OFF)
# The zip's folder as any unzip makes it, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
foreach(program IN LISTS BRIVON_PACKAGED_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION .)
endforeach()

# The installer. The upgrade code stays the same in every release, so a newer installer replaces an
# older one; the product code is one per version, derived from it, so the same version built twice
# is the same product. Not built by default: scripts/package-windows.sh asks for it.
set(BRIVON_UPGRADE_CODE 1e6eb586-cd0a-40d5-93b9-921da9a7b8aa)
string(UUID BRIVON_PRODUCT_CODE NAMESPACE ${BRIVON_UPGRADE_CODE} NAME "product ${PROJECT_VERSION}" TYPE SHA1 UPPER)
find_program(BRIVON_WIXL wixl)
find_program(BRIVON_MSIBUILD msibuild)
find_program(BRIVON_MSIINFO msiinfo)
find_program(BRIVON_FAKETIME faketime)
if(BRIVON_WIXL AND BRIVON_MSIBUILD AND BRIVON_MSIINFO AND BRIVON_FAKETIME)
  set(BRIVON_WXS ${CMAKE_CURRENT_BINARY_DIR}/brivon-update.wxs)
  set(BRIVON_MSI ${CMAKE_BINARY_DIR}/brivon-update-${PROJECT_VERSION}-x64.msi)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/brivon-update.wxs.in ${BRIVON_WXS} @ONLY)
  set(programs)
  foreach(program IN LISTS BRIVON_PACKAGED_PROGRAMS)
    list(APPEND programs $<TARGET_FILE:${program}>)
  endforeach()
  add_custom_command(
    OUTPUT ${BRIVON_MSI}
    COMMAND
      ${CMAKE_COMMAND} -DWIXL=${BRIVON_WIXL} -DMSIBUILD=${BRIVON_MSIBUILD} -DMSIINFO=${BRIVON_MSIINFO}
      -DFAKETIME=${BRIVON_FAKETIME} -DWXS=${BRIVON_WXS} -DMSI=${BRIVON_MSI} "-DPROGRAMS=${programs}"
      -DSTAGE=${CMAKE_CURRENT_BINARY_DIR}/msi -DUPGRADE_CODE=${BRIVON_UPGRADE_CODE}
      -DSOURCE_DATE_EPOCH=${BRIVON_SOURCE_DATE_EPOCH} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/BuildMsi.cmake
    DEPENDS ${BRIVON_PACKAGED_PROGRAMS} ${BRIVON_WXS} ${CMAKE_CURRENT_SOURCE_DIR}/windows/BuildMsi.cmake
            ${BRIVON_SOURCE_DATE_STAMP}
    COMMENT "Building the installer brivon-update-${PROJECT_VERSION}-x64.msi"
    VERBATIM)
  add_custom_target(brivon_msi DEPENDS ${BRIVON_MSI})
  add_dependencies(brivon_package_contents brivon_msi)
else()
  message(STATUS "wixl, msitools or faketime not found: no Windows installer target "
                 "(scripts/package-windows.sh installs them)")
endif()
