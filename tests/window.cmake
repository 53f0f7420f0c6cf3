# The main window driven through real key and mouse events on the offscreen platform.
add_executable(kavrel_window_tests window_test.cpp sysex_window_test.cpp)
target_link_libraries(kavrel_window_tests PRIVATE kavrel_window kavrel_qt_test_main kavrel_warnings GTest::gtest Qt6::Test)
target_include_directories(kavrel_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(kavrel_window_tests
  TEST_PREFIX "window."
  DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
