# Builds the MSI from the configured .wxs (cmake -P, from packaging/windows/Windows.cmake), so that
# the same programs give the same installer byte for byte:
# - the programs are copied into one folder, where the .wxs names them, dated SOURCE_DATE_EPOCH:
#   the cabinet inside the MSI keeps each file's time;
# - wixl and msibuild run at SOURCE_DATE_EPOCH (faketime) in UTC: the summary's creation and save
#   times are the clock's, the cabinet's file times local times;
# - the package code, which wixl draws at random, is derived from the .wxs and the programs: the
#   same installer gets the same code, any other a code of its own, as Windows Installer wants.
# Variables: WIXL MSIBUILD MSIINFO FAKETIME WXS MSI PROGRAMS STAGE UPGRADE_CODE SOURCE_DATE_EPOCH

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(SHA256 ${WXS} hash)
set(inputs "wxs: ${hash}")
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name ${program} NAME)
  file(COPY_FILE ${program} ${STAGE}/${name})
  execute_process(COMMAND touch -d @${SOURCE_DATE_EPOCH} ${STAGE}/${name} COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 ${STAGE}/${name} hash)
  string(APPEND inputs "\n${name}: ${hash}")
endforeach()
string(UUID package_code NAMESPACE ${UPGRADE_CODE} NAME "package ${inputs}" TYPE SHA1 UPPER)

set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
# A clock of its own, also inside a build that runs under faketime (the reproducibility check's).
set(at_source_date ${CMAKE_COMMAND} -E env --unset=LD_PRELOAD --unset=FAKETIME --unset=FAKETIME_SHARED TZ=UTC
                   ${FAKETIME} --exclude-monotonic -f "${date}")

# wixl looks for the files the .wxs names relative to its working directory.
file(REMOVE ${MSI})
execute_process(COMMAND ${at_source_date} ${WIXL} --arch x64 --output ${MSI} ${WXS} WORKING_DIRECTORY ${STAGE}
                COMMAND_ERROR_IS_FATAL ANY)

# The package code is the summary's revision number; msibuild sets it with the subject, author
# and template, which stay as wixl wrote them.
execute_process(COMMAND ${MSIINFO} export ${MSI} _SummaryInformation OUTPUT_VARIABLE summary COMMAND_ERROR_IS_FATAL ANY)
foreach(field 3 4 7)
  if(NOT summary MATCHES "(^|\n)${field}\t([^\r\n]*)")
    message(FATAL_ERROR "${MSI}: wixl wrote no summary field ${field}")
  endif()
  set(field_${field} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND ${at_source_date} ${MSIBUILD} ${MSI} -s "${field_3}" "${field_4}" "${field_7}"
                        "{${package_code}}" COMMAND_ERROR_IS_FATAL ANY)
