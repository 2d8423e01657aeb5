# A wait's condition as velkopad-ctl and the device read it, its regular expression above all.
velko_add_fuzz_target(conditions
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/conditions/corpus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/conditions/ConditionsFuzz.cpp
  LIBRARIES velko::virtualpad_model
  OPTIONS -max_len=512)
