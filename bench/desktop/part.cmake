# The bridge's throughput in the desktop web view, a program of its own: it needs GTK, WebKit
# and an X server (`make bench` runs it under scripts/with-xvfb).
file(GLOB desktop_bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(vantrel_desktop_bench ${desktop_bench_srcs})
target_compile_options(vantrel_desktop_bench PRIVATE ${VANTREL_WARNINGS})
target_include_directories(vantrel_desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_desktop_bench PRIVATE vantrel_desktop_webview vantrel_gamehost PkgConfig::HTTPLIB
  benchmark::benchmark)

# The app's start-up from outside: it runs `vantrel` and `vantrel-gamehost` beside it, and a
# bare window and view of its own as the anchor.
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET xdamage x11)
add_executable(vantrel_startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup/StartUpBench.cpp)
target_compile_options(vantrel_startup_bench PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_startup_bench PRIVATE nlohmann_json::nlohmann_json PkgConfig::GTK3 PkgConfig::WEBKIT
  PkgConfig::XDAMAGE)
add_dependencies(vantrel_startup_bench vantrel vantrel-gamehost)
