# The bridge's throughput in the desktop web view, a program of its own: it needs GTK, WebKit
# and an X server (`make bench` runs it under scripts/with-xvfb).
file(GLOB desktop_bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(vantrel_desktop_bench ${desktop_bench_srcs})
target_compile_options(vantrel_desktop_bench PRIVATE ${VANTREL_WARNINGS})
target_include_directories(vantrel_desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_desktop_bench PRIVATE vantrel_desktop_webview vantrel_gamehost PkgConfig::HTTPLIB
  benchmark::benchmark)

# The app's start-up from outside: it runs `vantrel` and `vantrel-gamehost` beside it, and the
# anchor below on the same page.
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage x11)
add_executable(vantrel_startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup/StartUpBench.cpp)
target_compile_options(vantrel_startup_bench PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_startup_bench PRIVATE nlohmann_json::nlohmann_json PkgConfig::XDAMAGE)
add_dependencies(vantrel_startup_bench vantrel vantrel-gamehost vantrel-anchor)

# The anchor: the least a shell can be (a window, a web view, one script message handler) on the
# same embedded game host; and the program that runs it beside the app, alternating.
add_executable(vantrel-anchor ${CMAKE_CURRENT_LIST_DIR}/anchor/Anchor.cpp)
target_compile_options(vantrel-anchor PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel-anchor PRIVATE vantrel_gamehost PkgConfig::GTK3 PkgConfig::WEBKIT)
set_target_properties(vantrel-anchor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_executable(vantrel_desktop_compare ${CMAKE_CURRENT_LIST_DIR}/compare/ShellCompare.cpp)
target_compile_options(vantrel_desktop_compare PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_desktop_compare PRIVATE nlohmann_json::nlohmann_json)
add_dependencies(vantrel_desktop_compare vantrel vantrel-anchor)
