# The graph browser: its routes over real HTTP on a loopback port, and the
# serve command and the page in a real browser (headless Chromium through
# Selenium), which also makes the README's screenshot.
if(TARGET serve_tests)
  target_link_libraries(serve_tests PRIVATE qtrell_server PkgConfig::HTTPLIB)
  add_dependencies(serve_tests qtrell_samples)
  target_compile_definitions(serve_tests PRIVATE QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}")
endif()

# Debian's own Python, which python3-selenium installs into (a python3 of
# another installation earlier on PATH would not have it).
find_program(QTRELL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QTRELL_SYSTEM_PYTHON)
  set(QTRELL_SYSTEM_PYTHON python3)
endif()
# Both serve the sample PE, which a build without mingw-w64 has not.
if(QTRELL_WITH_MINGW)
  add_test(NAME serve.serve_command
    COMMAND ${QTRELL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/serve/serve_command_test.py
            --qtrell $<TARGET_FILE:qtrell> --binary ${QTRELL_SAMPLE_PE}
            --declined ${CMAKE_CURRENT_SOURCE_DIR}/data/cli/arm.json)
  set_tests_properties(serve.serve_command PROPERTIES LABELS serve TIMEOUT 120)

  # Without chromium, chromium-driver or python3-selenium the browser test
  # says which is missing and counts as skipped; scripts/setup.sh installs them.
  add_test(NAME serve.browser
    COMMAND ${QTRELL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/serve/browser_test.py
            --qtrell $<TARGET_FILE:qtrell> --binary ${QTRELL_SAMPLE_PE}
            --screenshot ${CMAKE_BINARY_DIR}/serve-page.png)
  set_tests_properties(serve.browser PROPERTIES LABELS "serve;browser" TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
