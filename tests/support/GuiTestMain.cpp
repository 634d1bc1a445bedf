// Entry of the window tests: the web engine needs its process set up before
// the application object exists, as in the program itself.
#include "app/OrvaneApplication.h"
#include "app/PrepareProcess.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    PrepareProcess();
    OrvaneApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
