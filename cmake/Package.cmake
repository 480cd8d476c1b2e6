# The Debian package of the whole family (cpack -G DEB), made so that lintian
# finds nothing to say: machine-readable copyright, changelog, compressed
# manual pages (cmake/Family.cmake), a long description naming each program,
# stripped binaries, a Depends line and the usual permissions
# (packaging/lintian-overrides says why the contact's local address is
# meant). cpack needs file and dpkg-shlibdeps (dpkg-dev) for it. Included
# after the last family_program().
set(CPACK_PACKAGE_NAME imgferry)
set(CPACK_PACKAGE_CONTACT "imgferry maintainers <imgferry@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy files into and out of CP/M disk images")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps (dpkg-dev); a package made without it,
# which would declare no Depends, is refused (cmake/PackageDepends.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake)
# The completions load through bash-completion.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Directories made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
	OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(gen ${PROJECT_BINARY_DIR}/packaging)

# The long description lists every program with the one-line summary of its
# manual page.
get_property(family GLOBAL PROPERTY FAMILY)
set(FAMILY_LIST "")
foreach(name IN LISTS family)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS man/${name}.1)
	file(STRINGS ${PROJECT_SOURCE_DIR}/man/${name}.1 nd REGEX "^\\.Nd ")
	string(REGEX REPLACE "^\\.Nd " "" nd "${nd}")
	string(APPEND FAMILY_LIST " * ${name}: ${nd}\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/description.in)
file(READ packaging/description.in text)
string(CONFIGURE "${text}" text @ONLY)
string(STRIP "${text}" CPACK_PACKAGE_DESCRIPTION)

# The copyright file carries the licence text of LICENSE, below its own
# copyright line, in the paragraph form of the copyright format: each line
# indented by one blank, an empty line written as a full stop.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\n(Redistribution)" "\\1" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " LICENSE_BODY " ${licence}")
configure_file(packaging/copyright.in ${gen}/copyright @ONLY)

# The changelog must speak of the version being packaged.
file(STRINGS packaging/changelog top LIMIT_COUNT 1)
if(NOT top MATCHES "^imgferry \\(${PROJECT_VERSION}\\) ")
	message(FATAL_ERROR "packaging/changelog: the first entry is not version ${PROJECT_VERSION}")
endif()
family_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${gen}/changelog.gz)
add_custom_target(changelog ALL DEPENDS ${gen}/changelog.gz)

install(FILES ${gen}/copyright ${gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
	RENAME imgferry)
include(CPack)
