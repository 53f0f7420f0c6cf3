# The toolkit layer, exercised with real widgets on the offscreen platform.
add_executable(kavrel_toolkit_tests
  toolkit_test.cpp
  toolkit_edit_test.cpp
  toolkit_controls_test.cpp
)
target_link_libraries(kavrel_toolkit_tests PRIVATE kavrel_toolkit kavrel_qt_test_main kavrel_warnings GTest::gtest Qt6::Test)
gtest_discover_tests(kavrel_toolkit_tests
  TEST_PREFIX "toolkit."
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
