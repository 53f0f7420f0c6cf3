#include <QApplication>
#include <gtest/gtest.h>

// Widgets need a QApplication for the whole run; listing the tests (as CMake does at build
// time, without a display) must not need one.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
