# Run by cpack after it has made the package (CPACK_POST_BUILD_SCRIPTS): a
# package whose control has no Depends line is deleted and cpack fails.
# cpack finds the libraries the programs need with dpkg-shlibdeps, of the
# package dpkg-dev; where it is missing, cpack says nothing and makes a
# package that declares no dependency at all.
find_program(DPKG_DEB dpkg-deb)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	if(NOT deb MATCHES "\\.deb$")
		continue()
	endif()
	if(NOT DPKG_DEB)
		file(REMOVE ${deb})
		message(FATAL_ERROR "dpkg-deb not found: the package's Depends cannot be checked")
	endif()
	execute_process(COMMAND ${DPKG_DEB} -f ${deb} Depends
		OUTPUT_VARIABLE depends RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT status EQUAL 0 OR depends STREQUAL "")
		file(REMOVE ${deb})
		message(FATAL_ERROR "the package declares no Depends: cpack finds the libraries "
			"the programs need with dpkg-shlibdeps; install it with apt-get install dpkg-dev")
	endif()
endforeach()
