# What qtrell writes for a few inputs kept in the repository, against the
# golden files under data/golden (scripts/rebase-golden.sh rewrites them).
add_test(NAME golden.outputs
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/golden/golden.py --qtrell $<TARGET_FILE:qtrell>
          --root ${PROJECT_SOURCE_DIR})
set_tests_properties(golden.outputs PROPERTIES LABELS golden TIMEOUT 120)
