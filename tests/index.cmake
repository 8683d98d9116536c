# The index tests read the bundled sample and the matching tests' edited
# copy of it, and open index files of their own making through SQLiteCpp.
if(TARGET index_tests)
  target_sources(index_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cli/run_qtrell.cpp)
  target_link_libraries(index_tests PRIVATE qtrell_index qtrell_sqlite)
  add_dependencies(index_tests matching_test_files)
  target_compile_definitions(index_tests PRIVATE
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}"
    QTRELL_MATCHING_TEST_FILES="${CMAKE_CURRENT_BINARY_DIR}/matching")
endif()
