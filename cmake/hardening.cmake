# The distribution's hardening flags, as its packages are built with (dpkg-buildflags with every
# hardening feature: fortified C library functions, the stack protector, read-only relocations
# bound at start), for every build that is not instrumented otherwise: the tests then run the
# binaries the package ships. Sanitizer, fuzzing and cross builds keep their own flags.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND NOT HUSHGATE_SANITIZE
   AND NOT HUSHGATE_FUZZ)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # The build type chooses optimisation and debug information; a path map would differ
      # between checkouts and keep them from sharing the compiler cache.
      list(FILTER flags EXCLUDE REGEX "^(-O[0-9s]?|-g|-ffile-prefix-map=.*)$")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
    endforeach()
  endif()
endif()
