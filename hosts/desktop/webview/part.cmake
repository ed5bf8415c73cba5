# The WebKitGTK web view, and the web process extension it loads into every page's process.
add_library(vantrel_web_extension MODULE ${CMAKE_CURRENT_SOURCE_DIR}/extension/VantrelWebExtension.cpp)
target_compile_options(vantrel_web_extension PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_web_extension PRIVATE PkgConfig::WEBEXT)
# It is loaded into WebKit's own web process, which carries no sanitizer runtime.
if(VANTREL_SANITIZE)
  target_compile_options(vantrel_web_extension PRIVATE -fno-sanitize=all)
  target_link_options(vantrel_web_extension PRIVATE -fno-sanitize=all)
endif()
set_target_properties(vantrel_web_extension PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web-extension)

vantrel_desktop_part(vantrel_desktop_webview webview vantrel_sdk PkgConfig::GTK3 PkgConfig::WEBKIT)
target_compile_definitions(vantrel_desktop_webview PRIVATE
  VANTREL_WEB_EXTENSION_DIR="${CMAKE_BINARY_DIR}/web-extension")
add_dependencies(vantrel_desktop_webview vantrel_web_extension)
