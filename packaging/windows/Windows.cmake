# Windows: brivon-update.exe as a portable zip (CPack's ZIP generator: unzip and run, nothing
# installed) and as an MSI installer built on Debian by msitools' wixl.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME brivon-update-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Stripped when linked (platform/win32); stripping again would only change its time stamp.
set(CPACK_STRIP_FILES OFF)
install(TARGETS brivon-update RUNTIME DESTINATION .)

# The installer, with the program's version (it goes into Programs and Features and decides
# upgrades). Not built by default: scripts/package-windows.sh asks for it.
find_program(BRIVON_WIXL wixl)
if(BRIVON_WIXL)
  set(BRIVON_WXS ${CMAKE_CURRENT_BINARY_DIR}/brivon-update.wxs)
  set(BRIVON_MSI ${CMAKE_BINARY_DIR}/brivon-update-${PROJECT_VERSION}-x64.msi)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/brivon-update.wxs.in ${BRIVON_WXS} @ONLY)
  # wixl looks for source files relative to its working directory; it refuses absolute paths.
  add_custom_command(
    OUTPUT ${BRIVON_MSI}
    COMMAND ${BRIVON_WIXL} --arch x64 --define ExePath=$<TARGET_FILE_NAME:brivon-update> --output ${BRIVON_MSI}
            ${BRIVON_WXS}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:brivon-update>
    DEPENDS brivon-update ${BRIVON_WXS}
    COMMENT "Building the installer brivon-update-${PROJECT_VERSION}-x64.msi"
    VERBATIM)
  add_custom_target(brivon_msi DEPENDS ${BRIVON_MSI})
else()
  message(STATUS "wixl not found: no Windows installer target (scripts/package-windows.sh installs it)")
endif()
