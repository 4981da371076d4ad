#include "base/guarded.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

struct Counters {
    long first = 0;
    long second = 0;
};

// Updates of two fields under one lock are never seen half done, and none is lost.
TEST(Guarded, UpdatesUnderTheLockAreAtomicAsAWhole) {
    Guarded<Counters> guarded;
    constexpr int threads = 4;
    constexpr int rounds = 20000;
    std::vector<std::thread> workers;
    bool torn = false;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&guarded] {
            for (int i = 0; i < rounds; ++i) {
                auto access = guarded.lock();
                ++access->first;
                ++(*access).second;
            }
        });
    }
    for (int i = 0; i < rounds; ++i) {
        const Counters seen = guarded.snapshot();
        if (seen.first != seen.second) torn = true;
    }
    for (auto& worker : workers) worker.join();
    EXPECT_FALSE(torn);
    const Counters total = guarded.snapshot();
    EXPECT_EQ(total.first, long{threads} * rounds);
    EXPECT_EQ(total.second, long{threads} * rounds);
}

TEST(Guarded, ConstructsTheValueInPlace) {
    Guarded<std::string> guarded(std::in_place, std::size_t{3}, 'x');
    EXPECT_EQ(guarded.snapshot(), "xxx");
    *guarded.lock() += "y";
    EXPECT_EQ(guarded.snapshot(), "xxxy");
}

} // namespace
} // namespace ls
