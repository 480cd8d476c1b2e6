# The family of programs. family_program(NAME) installs the program NAME, its
# manual page man/NAME.1 compressed as Debian wants it, and its bash
# completion completion/NAME, and adds NAME to the global list FAMILY, from
# which the package check takes every program. family_page(NAME SECTION)
# installs the manual page man/NAME.SECTION alike; every page goes into the
# global list FAMILY_PAGES, which the manual page lint checks.
find_program(GZIP gzip REQUIRED)
set_property(GLOBAL PROPERTY FAMILY "")
set_property(GLOBAL PROPERTY FAMILY_PAGES "")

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

function(family_page name section)
	set(source ${PROJECT_SOURCE_DIR}/man/${name}.${section})
	set(page ${PROJECT_BINARY_DIR}/man/${name}.${section}.gz)
	family_gzip(${source} ${page})
	add_custom_target(${name}_manpage ALL DEPENDS ${page})
	install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
	set_property(GLOBAL APPEND PROPERTY FAMILY_PAGES ${source})
endfunction()

function(family_program name)
	family_page(${name} 1)
	install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
	install(FILES ${PROJECT_SOURCE_DIR}/completion/${name}
		DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
	set_property(GLOBAL APPEND PROPERTY FAMILY ${name})
endfunction()
