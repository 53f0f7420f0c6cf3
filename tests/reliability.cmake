# Random and hostile input against the real window on the offscreen platform.
# The soak's step count defaults to a quick run; scripts/reliability runs the long one.
add_executable(kavrel_reliability_tests soak_test.cpp bad_input_test.cpp)
target_link_libraries(kavrel_reliability_tests
  PRIVATE kavrel_window kavrel_qt_test_main kavrel_warnings GTest::gtest Qt6::Test)
target_include_directories(kavrel_reliability_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(kavrel_reliability_tests
  TEST_PREFIX "reliability."
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 600)
