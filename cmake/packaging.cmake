# Installation and the Debian package: the binary goes to bin/, the manual
# page, compressed as Debian policy asks, to share/man/man1/; CPack turns the
# same install rules into delay-embed_<version>_<arch>.deb.

install(TARGETS delay-embed RUNTIME DESTINATION bin)

# -n leaves the name and time stamp out of the header, so the same page
# always gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(delay_embed_manpage_source ${PROJECT_SOURCE_DIR}/man/delay-embed.1)
set(delay_embed_manpage_copy ${PROJECT_BINARY_DIR}/man/delay-embed.1)
add_custom_command(
  OUTPUT ${delay_embed_manpage_copy}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${delay_embed_manpage_source} ${delay_embed_manpage_copy}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${delay_embed_manpage_copy}
  DEPENDS ${delay_embed_manpage_source}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${delay_embed_manpage_copy}.gz)
# Whoever builds the binary alone and then installs finds the page ready.
add_dependencies(delay-embed manpage)
install(FILES ${delay_embed_manpage_copy}.gz DESTINATION share/man/man1)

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
  "and a distinct exit status.")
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
