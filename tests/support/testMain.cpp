// The suites' main: a helper process when the environment names one (helperProcess.h), else the tests.
#include <gtest/gtest.h>

#include "helperProcess.h"

int main(int argc, char** argv) {
    int code = 0;
    if (fdktest::runNamedHelper(code)) return code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
