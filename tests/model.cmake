# The plug-in and its stand-in host checked against an independent model of
# their contracts, on the fixed cases in model/cases and on seeded random
# databases; a difference keeps the database and prints a diff.
add_test(NAME model.cross_check
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/model/cross_check.py
          --qtrell $<TARGET_FILE:qtrell> --count 300 --seed 1
          --failures ${CMAKE_CURRENT_BINARY_DIR}/model_failures)
set_tests_properties(model.cross_check PROPERTIES LABELS model TIMEOUT 300)
