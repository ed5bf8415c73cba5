# The `vantrel` program end to end, driven through its control protocol; clicks made by the X
# server's test device.
pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET xtst x11)
vantrel_desktop_tests(desktop_app_tests app vantrel_desktop PkgConfig::HTTPLIB PkgConfig::XTEST)
add_dependencies(desktop_app_tests vantrel)
target_compile_definitions(desktop_app_tests PRIVATE VANTREL_DESKTOP_PATH="$<TARGET_FILE:vantrel>")
# A copy of it is the page folder of the reload tests.
target_compile_definitions(desktop_app_tests PRIVATE VANTREL_WEB_DIR="${PROJECT_SOURCE_DIR}/web")
