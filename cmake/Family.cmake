# The family of programs. family_program(NAME) installs the program NAME, its
# manual page man/NAME.1 compressed as Debian wants it, and its bash
# completion completion/NAME, and adds NAME to the global list FAMILY, from
# which the manual page lint and the package check take every program.
find_program(GZIP gzip REQUIRED)
set_property(GLOBAL PROPERTY FAMILY "")

# Compresses SOURCE into OUTPUT at build time, reproducibly: no name or time
# stamp in the header (-n), best compression (-9), as Debian policy asks.
function(family_gzip source output)
	get_filename_component(dir ${output} DIRECTORY)
	string(REGEX REPLACE "\\.gz$" "" plain ${output})
	add_custom_command(OUTPUT ${output}
		COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
		COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
		COMMAND ${GZIP} -n -9 -f ${plain}
		DEPENDS ${source}
		VERBATIM)
endfunction()

function(family_program name)
	set(page ${PROJECT_BINARY_DIR}/man/${name}.1.gz)
	family_gzip(${PROJECT_SOURCE_DIR}/man/${name}.1 ${page})
	add_custom_target(${name}_manpage ALL DEPENDS ${page})
	install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
	install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
	install(FILES ${PROJECT_SOURCE_DIR}/completion/${name}
		DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
	set_property(GLOBAL APPEND PROPERTY FAMILY ${name})
endfunction()
