# The Debian package of the desktop app: what `make install` installs, under /usr, with the
# libraries it links declared by dpkg-shlibdeps. `make package` writes it into the build folder.
find_program(VANTREL_DPKG dpkg REQUIRED)
execute_process(COMMAND ${VANTREL_DPKG} --print-architecture
  OUTPUT_VARIABLE vantrel_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(VANTREL_PACKAGE_MAINTAINER "Vantrel developers <vantrel@localhost>" CACHE STRING
  "the Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The Vantrel slot game")
set(CPACK_PACKAGE_DESCRIPTION "The Vantrel slot game for the desktop, with its embedded game host.")
set(CPACK_PACKAGE_CONTACT ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${vantrel_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME vantrel_${PROJECT_VERSION}_${vantrel_deb_arch}.deb)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debug information of a RelWithDebInfo build stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
set(VANTREL_DEB ${CMAKE_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME})

# The package built as `make package` builds it, then unpacked into a folder of its own and
# run from there under an X server to the game page.
add_test(NAME package.build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target package)
set_tests_properties(package.build PROPERTIES FIXTURES_SETUP vantrel_deb TIMEOUT 300)
add_test(NAME package.installed
  COMMAND ${PROJECT_SOURCE_DIR}/tests/package/installed.sh ${VANTREL_DEB} ${PROJECT_SOURCE_DIR}/scripts/with-xvfb)
set_tests_properties(package.installed PROPERTIES FIXTURES_REQUIRED vantrel_deb TIMEOUT 180)
