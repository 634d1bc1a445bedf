// Entry of the report window tests: the web engine reads its settings from the
// environment when the application object is made, so they go first.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The tests run as root on a display without a GPU.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
