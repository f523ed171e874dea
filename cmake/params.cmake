# Installation of the companion program delay-embed-params: the binary to
# bin/, its manual page, compressed as Debian policy asks, to
# share/man/man1/, beside those of delay-embed.

install(TARGETS delay-embed-params RUNTIME DESTINATION bin)

# -n leaves the name and time stamp out of the header, so the same page
# always gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(params_manpage_source ${PROJECT_SOURCE_DIR}/man/delay-embed-params.1)
set(params_manpage_copy ${PROJECT_BINARY_DIR}/man/delay-embed-params.1)
add_custom_command(
  OUTPUT ${params_manpage_copy}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${params_manpage_source} ${params_manpage_copy}
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${params_manpage_copy}
  DEPENDS ${params_manpage_source}
  COMMENT "Compressing the manual page of delay-embed-params"
  VERBATIM)
add_custom_target(params-manpage ALL DEPENDS ${params_manpage_copy}.gz)
# Whoever builds the program alone and then installs finds the page ready.
add_dependencies(delay-embed-params params-manpage)
install(FILES ${params_manpage_copy}.gz DESTINATION share/man/man1)
