# The bridge's throughput in the desktop web view, a program of its own: it needs GTK, WebKit
# and an X server (`make bench` runs it under scripts/with-xvfb).
file(GLOB desktop_bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(vantrel_desktop_bench ${desktop_bench_srcs})
target_compile_options(vantrel_desktop_bench PRIVATE ${VANTREL_WARNINGS})
target_include_directories(vantrel_desktop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(vantrel_desktop_bench PRIVATE vantrel_desktop_webview vantrel_gamehost PkgConfig::HTTPLIB
  benchmark::benchmark)
