// What a failed capture-stack call means for the user.

#include "capture/outcome.h"

#include <gtest/gtest.h>

namespace ls {
namespace {

struct OutcomeCase {
    std::uint32_t hr;
    CaptureState expected;
};

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, BusyCodesOrTheCodeAsText) {
    const Hresult hr = hresult(GetParam().hr);
    EXPECT_EQ(hresult_outcome(hr), GetParam().expected);
    EXPECT_EQ(is_busy_hresult(hr), GetParam().expected.kind == CaptureState::Kind::Busy);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OutcomeTest,
    ::testing::Values(OutcomeCase{0x80070005, {CaptureState::Kind::Busy, {}}},
                      OutcomeCase{0x80070020, {CaptureState::Kind::Busy, {}}},
                      OutcomeCase{0xC00D3704, {CaptureState::Kind::Busy, {}}},
                      OutcomeCase{0xC00D3EA3, {CaptureState::Kind::Busy, {}}},
                      // Neighbours of the busy codes are ordinary failures.
                      OutcomeCase{0x80070006, CaptureState::failed("0x80070006")},
                      OutcomeCase{0xC00D3EA2, CaptureState::failed("0xc00d3ea2")},
                      OutcomeCase{0x00000005, CaptureState::failed("0x00000005")},
                      // A call that succeeded without giving an object.
                      OutcomeCase{0x00000000, CaptureState::failed("0x00000000")},
                      OutcomeCase{0x8000FFFF, CaptureState::failed("0x8000ffff")}));

} // namespace
} // namespace ls
