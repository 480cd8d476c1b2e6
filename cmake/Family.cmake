# The family of programs. family_program(NAME CORE SOURCE...) declares the
# program NAME of the folder NAME/: its code as the static library of the
# SOURCEs (paths within NAME/), named after NAME without its "img" and with
# "core" (imgferry: ferrycore) and linked to diskimage and common, so that
# tests and the fuzzer run it in-process; the executable NAME from
# NAME/main.cpp, linked to that library; and the installation of the
# program, its manual page man/NAME.1 compressed as Debian wants it, and its
# bash completion completion/NAME. NAME goes into the global list FAMILY,
# from which the tests' harness takes the path of every program (the macro
# NAME upper-cased) and the package check every program, and its library
# into the global list FAMILY_CORES, which the harness links.
# family_page(NAME SECTION) installs the manual page man/NAME.SECTION alike;
# every page goes into the global list FAMILY_PAGES, which the manual page
# lint checks.
find_program(GZIP gzip REQUIRED)
set_property(GLOBAL PROPERTY FAMILY "")
set_property(GLOBAL PROPERTY FAMILY_PAGES "")
set_property(GLOBAL PROPERTY FAMILY_CORES "")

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
	cmake_parse_arguments(PARSE_ARGV 1 arg "" "" CORE)
	if(arg_UNPARSED_ARGUMENTS OR NOT arg_CORE)
		message(FATAL_ERROR "family_program(${name} CORE source...): the sources of its core are missing")
	endif()
	foreach(file ${name}/main.cpp man/${name}.1 completion/${name})
		if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${file})
			message(FATAL_ERROR "family_program(${name}): ${file} is missing")
		endif()
	endforeach()
	string(REGEX REPLACE "^img" "" core ${name})
	set(core ${core}core)
	list(TRANSFORM arg_CORE PREPEND ${PROJECT_SOURCE_DIR}/${name}/)
	add_library(${core} STATIC ${arg_CORE})
	target_link_libraries(${core} PUBLIC diskimage common)
	add_executable(${name} ${PROJECT_SOURCE_DIR}/${name}/main.cpp)
	target_compile_options(${core} PRIVATE ${FAMILY_NOEXCEPT})
	target_compile_options(${name} PRIVATE ${FAMILY_NOEXCEPT})
	target_link_libraries(${name} PRIVATE ${core})

	family_page(${name} 1)
	install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
	install(FILES ${PROJECT_SOURCE_DIR}/completion/${name}
		DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
	set_property(GLOBAL APPEND PROPERTY FAMILY ${name})
	set_property(GLOBAL APPEND PROPERTY FAMILY_CORES ${core})
endfunction()
