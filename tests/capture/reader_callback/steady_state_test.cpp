// Steady-state capture must not allocate per frame: this program counts every
// operator new while a window is open.

#include "delivery_fixture.h"

#include "allocation_count.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ls {
namespace {

using namespace std::chrono_literals;

struct SteadyCase {
    const char* name;
    SourceSubtype subtype;
    std::uint32_t width, height;
    std::int32_t pitch;
    std::uint32_t rows_in_memory;
};

class SteadyState : public test::DeliveryTest, public ::testing::WithParamInterface<SteadyCase> {};

TEST_P(SteadyState, SampleCopyPublishTakeAndReturnAllocateNothing) {
    const SteadyCase& c = GetParam();
    StreamFormat format = yuy2_format(c.width, c.height);
    format.subtype = c.subtype;
    callback->set_format(format);
    fixture::Buffer buffer;
    buffer.two_d = true;
    buffer.pitch = c.pitch;
    buffer.memory.assign(static_cast<std::size_t>(c.pitch) * c.rows_in_memory, 0x55);
    fixture::Sample sample;
    sample.buffer = &buffer;

    auto one_frame = [&](int i) {
        clock += 100ms; // the statistics are written every tenth frame
        answer(&sample);
        // The render side takes every second frame; the others are replaced.
        if (i % 2 == 1) {
            if (std::optional<CapturedFrame> frame = shared->take()) shared->return_buffer(std::move(frame->pixels));
        }
    };
    for (int i = 0; i < 8; ++i) one_frame(i); // fills the pool
    test::start_counting_allocations();
    for (int i = 0; i < 200; ++i) one_frame(i);
    EXPECT_EQ(test::stop_counting_allocations(), 0);

    // The count does see allocations (an explicit call is never elided).
    test::start_counting_allocations();
    ::operator delete(::operator new(16));
    EXPECT_EQ(test::stop_counting_allocations(), 1);
    EXPECT_EQ(reader->reads, 208);
    EXPECT_GT(status().measured_fps, 0.0);
    EXPECT_LE(shared->pool_size(), CaptureShared::pool_limit);
}

INSTANTIATE_TEST_SUITE_P(Formats, SteadyState,
                         ::testing::Values(SteadyCase{"Nv12", SourceSubtype::Nv12, 64, 36, 80, 36 + 18},
                                           SteadyCase{"I420", SourceSubtype::I420, 64, 36, 64, 36 + 18},
                                           SteadyCase{"Rgb32", SourceSubtype::Rgb32, 16, 9, 64, 9}),
                         [](const ::testing::TestParamInfo<SteadyCase>& param) { return param.param.name; });

using OutOfMemory = test::DeliveryTest;

TEST_F(OutOfMemory, RunningOutOfMemoryLosesTheSampleButNotTheRequestChain) {
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;
    ASSERT_EQ(shared->pool_size(), 0u); // the copy has to allocate its buffer

    test::fail_allocations(true);
    answer(&sample);
    test::fail_allocations(false);

    EXPECT_FALSE(shared->take().has_value());
    EXPECT_EQ(reader->reads, 1);
    EXPECT_TRUE(drain().empty());
    answer(&sample); // and the next sample arrives as usual
    EXPECT_TRUE(shared->take().has_value());
}

} // namespace
} // namespace ls
