# The compiler and linker flags of the programs people install: they open device nodes and read
# firmware files fetched from the internet. With BRIVON_DISTRIBUTION_FLAGS (the release and windows
# presets, from which the packages are made) every target takes them.
#
# On Linux, those a Debian package gets:
#   -fstack-protector-strong            stack canaries
#   -D_FORTIFY_SOURCE=2                 libc's checked variants of memcpy, snprintf and friends
#   -Wformat -Werror=format-security    no format string from data
#   -Wl,-z,relro -Wl,-z,now             relocations read-only, every symbol bound at start (full RELRO)
#   PIE                                 Debian's compiler builds position-independent programs itself
#   -ffile-prefix-map=SOURCE=.          no path of the source tree in the binaries
#   -Wdate-time                         no build date or time in the binaries (an error with our -Werror)
# They come from dpkg-buildflags where it is present (with hardening=+all, as the hardening above
# includes immediate binding), so /etc/dpkg/buildflags.conf and the DEB_*FLAGS_* variables of a
# distribution's build are honoured too; elsewhere the same list is used as written here. The
# build type keeps deciding optimisation and debug information: -O and -g are left out.
#
# On Windows, the protections Windows gives a program that asks for them in its header: address
# space layout randomisation with 64-bit addresses, and no code run from data (mingw-w64's linker
# asks by default; said here so that it stays). And no link time in the header, so that the same
# sources give the same exe.

option(BRIVON_DISTRIBUTION_FLAGS "Build the programs as the packages carry them: hardened (dpkg-buildflags on Linux)" OFF)
if(NOT BRIVON_DISTRIBUTION_FLAGS)
  return()
endif()
if(WIN32)
  add_link_options(-Wl,--dynamicbase,--high-entropy-va,--nxcompat -Wl,--no-insert-timestamp)
  return()
endif()

find_program(BRIVON_DPKG_BUILDFLAGS dpkg-buildflags)
if(BRIVON_DPKG_BUILDFLAGS)
  # A distribution's own DEB_BUILD_MAINT_OPTIONS come after ours, so they have the last word.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${BRIVON_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} # the source path it maps to "."
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    set(BRIVON_DISTRIBUTION_${kind} ${flags})
  endforeach()
  set(origin "dpkg-buildflags")
else()
  set(BRIVON_DISTRIBUTION_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
  set(BRIVON_DISTRIBUTION_CXXFLAGS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -fstack-protector-strong -Wformat
                                   -Werror=format-security)
  set(BRIVON_DISTRIBUTION_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  # Debian's compiler makes position-independent programs by itself; elsewhere CMake asks for them.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(origin "no dpkg-buildflags, Debian's list")
endif()

add_compile_options(${BRIVON_DISTRIBUTION_CPPFLAGS} ${BRIVON_DISTRIBUTION_CXXFLAGS})
add_link_options(${BRIVON_DISTRIBUTION_LDFLAGS})
list(JOIN BRIVON_DISTRIBUTION_CPPFLAGS " " cppflags)
list(JOIN BRIVON_DISTRIBUTION_CXXFLAGS " " cxxflags)
list(JOIN BRIVON_DISTRIBUTION_LDFLAGS " " ldflags)
message(STATUS "Distribution flags (${origin}): ${cppflags} ${cxxflags} ${ldflags}")
