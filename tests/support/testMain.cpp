// The suites' main: a helper process when the environment names one (helperProcess.h), else the tests,
// where a process that ends inside a test fails it (exitInsideTest.h).
#include <gtest/gtest.h>

#include "exitInsideTest.h"
#include "helperProcess.h"

int main(int argc, char** argv) {
    int code = 0;
    if (fdktest::runNamedHelper(code)) return code;
    ::testing::InitGoogleTest(&argc, argv);
    fdktest::failExitsInsideTests();
    return RUN_ALL_TESTS();
}
