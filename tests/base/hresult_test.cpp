/*
 * Checks how a 32-bit code turns into an Hresult, into text, and into a success or failure
 * verdict. Each row of the table goes through all of these, and failed() and succeeded() must give
 * opposite answers.
 */
#include "base/hresult.h"

#include <gtest/gtest.h>

namespace ls {
namespace {

struct HresultCase {
    std::uint32_t code;
    const char* text;
    bool failed;
};

class HresultText : public testing::TestWithParam<HresultCase> {};

TEST_P(HresultText, ZeroPaddedLowerCaseHex) {
    const Hresult hr = hresult(GetParam().code);
    EXPECT_EQ(hresult_text(hr), GetParam().text);
    EXPECT_EQ(failed(hr), GetParam().failed);
    EXPECT_EQ(succeeded(hr), !GetParam().failed);
}

// The verdict follows the top bit: 0x7FFFFFFF is the last success and 0x80000000 the first
// failure, while 1 is a success although it is not zero. 0x0000ABCD shows that leading zeros stay
// and letters become small.
INSTANTIATE_TEST_SUITE_P(Hresult, HresultText,
                         testing::Values(HresultCase{0x00000000u, "0x00000000", false},
                                         HresultCase{0x00000001u, "0x00000001", false},
                                         HresultCase{0x0000ABCDu, "0x0000abcd", false},
                                         HresultCase{0x7FFFFFFFu, "0x7fffffff", false},
                                         HresultCase{0x80000000u, "0x80000000", true},
                                         HresultCase{0x80070005u, "0x80070005", true},
                                         HresultCase{0x88890004u, "0x88890004", true},
                                         HresultCase{0xC00D3704u, "0xc00d3704", true},
                                         HresultCase{0xC00D3EA3u, "0xc00d3ea3", true},
                                         HresultCase{0xFFFFFFFFu, "0xffffffff", true}));

} // namespace
} // namespace ls
