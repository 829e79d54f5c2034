// The C runtime's random numbers: the sequence, the range and one state per thread.
#include <gtest/gtest.h>

#include <thread>

#include "random.h"

using namespace platform;

namespace {

TEST(Random, RuntimeSequenceAndRangePerThread) {
    seedRandom(1);
    std::vector<int> seq;
    for (int i = 0; i < 5; ++i)
        seq.push_back(nextRandom());
    EXPECT_EQ(seq, (std::vector<int>{41, 18467, 6334, 26500, 19169}));

    seedRandom(12345);
    EXPECT_EQ(nextRandom(), 7584);
    int low = RANDOM_MAX, high = 0;
    for (int i = 0; i < 100000; ++i) {
        int r = nextRandom();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, RANDOM_MAX);

    int other = -1;
    std::thread([&] { other = nextRandom(); }).join(); // a new thread starts at seed 1
    EXPECT_EQ(other, 41);
}

} // namespace
