# The small helpers every part may use, and that both hosts' builds share:
# they need nothing beyond the standard library.
set(QTRELL_COMMON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/hex_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printable_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usage_error.cpp)
