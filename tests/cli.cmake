# Runs the real kavrel-cli executable.
add_executable(kavrel_cli_tests cli_test.cpp)
target_compile_definitions(kavrel_cli_tests PRIVATE KAVREL_CLI_PATH="$<TARGET_FILE:kavrel-cli>")
target_link_libraries(kavrel_cli_tests PRIVATE kavrel_warnings GTest::gtest_main)
add_dependencies(kavrel_cli_tests kavrel-cli)
gtest_discover_tests(kavrel_cli_tests DISCOVERY_TIMEOUT 60)
