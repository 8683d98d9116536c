# The graph browser: its routes over real HTTP on a loopback port, and the
# serve command and the page in a real browser (headless Chromium through
# Selenium), which also makes the README's screenshot.
if(TARGET server_tests)
  target_sources(server_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/viewer/svg_elements.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/cli/run_qtrell.cpp)
  target_link_libraries(server_tests PRIVATE qtrell_server PkgConfig::HTTPLIB)
  add_dependencies(server_tests qtrell_samples)
  target_compile_definitions(server_tests PRIVATE QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}")
endif()
