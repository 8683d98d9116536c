# The layout: no source includes a header across the folders' roles, and the
# check that says so catches a crossing.
find_program(QTRELL_PYTHON python3 REQUIRED)
add_test(NAME layout.includes
         COMMAND ${QTRELL_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check_includes.py ${PROJECT_SOURCE_DIR})
add_test(NAME layout.check_includes
         COMMAND ${QTRELL_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/layout/check_includes_test.py)
set_tests_properties(layout.includes layout.check_includes PROPERTIES LABELS layout)
