/*
 * Checks how render choices and the colour data of a frame merge into one RenderParams, and how a
 * deinterlacing choice and a frame flag become a field order. A choice other than Auto wins; Auto
 * falls back to the frame. The field order then decides which parity comes first and which second,
 * or that there is none.
 */
#include "render/render_params.h"

#include <gtest/gtest.h>

#include <tuple>

namespace ls {
namespace {

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct ResolveCase {
    const char* name;
    RenderChoices choices;
    ColorInfo color;
    RenderParams expected;
};

RenderChoices choices(Matrix m, Transfer t, RangeChoice r, bool sharp = false,
                      AspectChoice a = AspectChoice::Auto) {
    RenderChoices c;
    c.matrix = m;
    c.hdr = t;
    c.range = r;
    c.sharp = sharp;
    c.aspect = a;
    return c;
}

ColorInfo color(Matrix m, Transfer t, bool full, PixelAspect aspect = {}) {
    ColorInfo c;
    c.matrix = m;
    c.hdr = t;
    c.full_range = full;
    c.pixel_aspect = aspect;
    return c;
}

// Aggregate initialisation: the values must stay in the order in which RenderParams declares them.
RenderParams params(PixelAspect aspect, AspectChoice a, Matrix m, Transfer t, bool full, std::uint8_t sharp) {
    return {aspect, a, m, t, full, sharp};
}

class ResolveTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, ChoiceWinsUnlessAuto) {
    EXPECT_EQ(resolve_render_params(GetParam().choices, GetParam().color), GetParam().expected);
}

// The second case sets matrix, transfer and range against the frame: Limited makes a full-range
// frame false, and sharp true becomes 1. Pixel aspect has no choice to override it, so 10:11 and
// 4:3 come out as they went in.
INSTANTIATE_TEST_SUITE_P(
    Choices, ResolveTest,
    testing::Values(
        ResolveCase{"all_auto_follow_frame", choices(Matrix::Auto, Transfer::Auto, RangeChoice::Auto),
                    color(Matrix::Bt2020, Transfer::Pq, true, {10, 11}),
                    params({10, 11}, AspectChoice::Auto, Matrix::Bt2020, Transfer::Pq, true, 0)},
        ResolveCase{"choices_override", choices(Matrix::Bt601, Transfer::Sdr, RangeChoice::Limited, true),
                    color(Matrix::Bt2020, Transfer::Hlg, true),
                    params({}, AspectChoice::Auto, Matrix::Bt601, Transfer::Sdr, false, 1)},
        ResolveCase{"full_forced", choices(Matrix::Auto, Transfer::Hlg, RangeChoice::Full),
                    color(Matrix::Bt709, Transfer::Sdr, false),
                    params({}, AspectChoice::Auto, Matrix::Bt709, Transfer::Hlg, true, 0)},
        ResolveCase{"aspect_and_pixel_aspect_pass",
                    choices(Matrix::Bt709, Transfer::Pq, RangeChoice::Auto, false, AspectChoice::Fill),
                    color(Matrix::Bt601, Transfer::Sdr, false, {4, 3}),
                    params({4, 3}, AspectChoice::Fill, Matrix::Bt709, Transfer::Pq, false, 0)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Resolving gives 0 or 1 in the cases above, so a default RenderParams compares unequal to those
// results.
TEST(RenderParamsTest, NothingConvertedYetHasSharpTwo) {
    EXPECT_EQ(RenderParams{}.sharp, 2);
    EXPECT_EQ(sharp_not_converted, 2);
}

TEST(RenderParamsTest, OnlyPqAndHlgAreHdr) {
    EXPECT_FALSE(is_hdr(Transfer::Auto));
    EXPECT_FALSE(is_hdr(Transfer::Sdr));
    EXPECT_TRUE(is_hdr(Transfer::Pq));
    EXPECT_TRUE(is_hdr(Transfer::Hlg));
}

using FieldCase = std::tuple<DeinterlaceChoice, std::optional<bool>, FieldOrder>;
class FieldOrderTest : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldOrderTest, ChoiceOrFrameFlag) {
    const auto [choice, interlaced, order] = GetParam();
    EXPECT_EQ(resolve_field_order(choice, interlaced), order);
}

// Under Auto, true gives top first, false gives bottom first, and only an absent flag means
// progressive; an explicit choice ignores the flag.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldOrderTest,
    testing::Values(FieldCase{DeinterlaceChoice::Off, true, FieldOrder::Progressive},
                    FieldCase{DeinterlaceChoice::Top, std::nullopt, FieldOrder::TopFirst},
                    FieldCase{DeinterlaceChoice::Top, false, FieldOrder::TopFirst},
                    FieldCase{DeinterlaceChoice::Bottom, true, FieldOrder::BottomFirst},
                    FieldCase{DeinterlaceChoice::Auto, std::nullopt, FieldOrder::Progressive},
                    FieldCase{DeinterlaceChoice::Auto, true, FieldOrder::TopFirst},
                    FieldCase{DeinterlaceChoice::Auto, false, FieldOrder::BottomFirst}));

// These are the parities, 0 for top and 1 for bottom, that conversion_constants takes as its last
// argument; a progressive frame has none, which that function writes as -1.
TEST(FieldParityTest, FirstAndSecondFieldsAlternate) {
    EXPECT_EQ(first_field(FieldOrder::TopFirst), 0u);
    EXPECT_EQ(second_field(FieldOrder::TopFirst), 1u);
    EXPECT_EQ(first_field(FieldOrder::BottomFirst), 1u);
    EXPECT_EQ(second_field(FieldOrder::BottomFirst), 0u);
    EXPECT_EQ(first_field(FieldOrder::Progressive), std::nullopt);
    EXPECT_EQ(second_field(FieldOrder::Progressive), std::nullopt);
}

} // namespace
} // namespace ls
