# Installation and the Debian package: every program of this directory goes
# to bin/, every manual page man/*.1, compressed as Debian policy asks, to
# share/man/man1/, and the licence, in the form of a Debian copyright file,
# to share/doc/delay-embed/copyright (with the changelog beside it); CPack turns the same install rules into
# delay-embed_<version>_<arch>.deb.

# The programs: the executables defined in the top-level CMakeLists.txt
# (test programs, benchmarks and fuzz targets live in subdirectories, and
# whatever is left out of the default build is not installed).
get_property(delay_embed_targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
set(delay_embed_programs)
foreach(target IN LISTS delay_embed_targets)
  get_target_property(type ${target} TYPE)
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  if(type STREQUAL "EXECUTABLE" AND NOT excluded)
    list(APPEND delay_embed_programs ${target})
  endif()
endforeach()
install(TARGETS ${delay_embed_programs} RUNTIME DESTINATION bin)

# The manual pages. -n leaves the name and time stamp out of the gzip
# header, so the same page always gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
file(GLOB delay_embed_manpage_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(delay_embed_manpages)
foreach(source IN LISTS delay_embed_manpage_sources)
  get_filename_component(page ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${copy}
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND delay_embed_manpages ${copy}.gz)
endforeach()
add_custom_target(manpage ALL DEPENDS ${delay_embed_manpages})
# Whoever builds a program alone and then installs finds the pages ready.
foreach(program IN LISTS delay_embed_programs)
  add_dependencies(${program} manpage)
endforeach()
install(FILES ${delay_embed_manpages} DESTINATION share/man/man1)

# The release history, compressed as the manual pages are; a Debian package
# with a share/doc directory carries one.
set(delay_embed_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${delay_embed_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/changelog ${delay_embed_changelog}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${delay_embed_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${delay_embed_changelog}.gz)
add_dependencies(manpage changelog)
install(FILES ${delay_embed_changelog}.gz DESTINATION share/doc/${PROJECT_NAME})

# The licence as a machine-readable Debian copyright file.
set(delay_embed_copyright ${PROJECT_BINARY_DIR}/doc/copyright)
add_custom_command(
  OUTPUT ${delay_embed_copyright}
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${delay_embed_copyright}
          -DNAME=${PROJECT_NAME} -P ${PROJECT_SOURCE_DIR}/cmake/copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/copyright.cmake
  COMMENT "Writing the copyright file"
  VERBATIM)
add_custom_target(copyright_file ALL DEPENDS ${delay_embed_copyright})
add_dependencies(manpage copyright_file)
install(FILES ${delay_embed_copyright} DESTINATION share/doc/${PROJECT_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME delay-embed)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "delay-embed project")
set(CPACK_PACKAGE_CONTACT "delay-embed maintainers <delay-embed@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delay-embedding matrix of a scalar time series")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "delay-embed reads a scalar time series, one value per line, asks for an\n"
  "embedding dimension m and a delay tau, and writes the delay-embedding\n"
  "matrix: row i holds x(i), x(i+tau), ..., x(i+(m-1)tau), each value in a\n"
  "fixed-point field of 15 characters with 3 decimals. It never overwrites\n"
  "an existing file and reports every failure with a numbered diagnostic\n"
  "and a distinct exit status.\n"
  "\n"
  "The companion program delay-embed-params helps to choose m and tau: it\n"
  "reads a series as delay-embed does and prints the average mutual\n"
  "information over the delays and, at one delay, the false nearest\n"
  "neighbours and Cao's E1 and E2 over the dimensions, suggests a delay and\n"
  "a dimension, and can write the answers that make delay-embed use them.\n"
  "Both programs come with a manual page, delay-embed(1) and\n"
  "delay-embed-params(1).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) fills Depends with the shared libraries the
# binary uses: none for the static release binary, the C library for a build
# that links it dynamically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
