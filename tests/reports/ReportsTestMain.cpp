// Entry of the report window tests: the web engine reads its settings from the
// environment when the application object is made, so the process is set up
// first, as the program does.
#include "app/PrepareProcess.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    PrepareProcess();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
