# The viewer's tests run qtrell and read the bundled sample.
if(TARGET viewer_tests)
  target_sources(viewer_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cli/run_qtrell.cpp)
  add_dependencies(viewer_tests qtrell_samples)
  target_compile_definitions(viewer_tests PRIVATE QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}")
endif()
