# The program `vantrel`: the window, the loop and the control protocol around the parts.
file(GLOB desktop_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
list(FILTER desktop_srcs EXCLUDE REGEX ".*/main\\.cpp$")
add_library(vantrel_desktop STATIC ${desktop_srcs})
target_include_directories(vantrel_desktop PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(vantrel_desktop PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_desktop PUBLIC vantrel_hostcore vantrel_desktop_webview vantrel_desktop_ui
  vantrel_desktop_prompts PkgConfig::GTK3)
add_executable(vantrel main.cpp)
target_compile_options(vantrel PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel PRIVATE vantrel_desktop)
add_dependencies(vantrel vantrel_web_extension)
set_target_properties(vantrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS vantrel RUNTIME DESTINATION bin)
install(TARGETS vantrel_web_extension LIBRARY DESTINATION lib/vantrel/web-extension)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/vantrel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/vantrel.svg DESTINATION share/icons/hicolor/scalable/apps)
