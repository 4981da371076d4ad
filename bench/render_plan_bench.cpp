// Per-frame CPU work of the render thread before the GPU passes: resolving the
// choices against the frame, packing both constant blocks, the scaling level
// and the output mode. Reports allocations per frame (must be 0).

#include "render/gpu_plan.h"
#include "render/render_params.h"

#include "allocation_count.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>


namespace ls {
namespace {

void BM_FramePlan(benchmark::State& state) {
    RenderChoices choices;
    choices.matrix = Matrix::Auto;
    choices.hdr = Transfer::Auto;
    ColorInfo color;
    color.matrix = Matrix::Bt2020;
    color.hdr = Transfer::Pq;
    color.interlaced = true;
    std::uint32_t frame = 0;
    test::start_counting_allocations();
    for (auto _ : state) {
        choices.sharp = (++frame & 1) != 0;
        const RenderParams params = resolve_render_params(choices, color);
        const FieldOrder order = resolve_field_order(DeinterlaceChoice::Auto, color.interlaced);
        ConstantBlock convert = conversion_constants(PixelFormat::P010, params, 3840, 2160, first_field(order));
        const RectF rect{0.0f, 0.0f, 1280.0f + static_cast<float>(frame & 7), 720.0f};
        const ScaleLevel level = scale_level(3840, 2160, rect, mip_count(3840, 2160));
        ScaleSetup setup{3840, 2160, rect, level.lod, params.sharp == 1, output_mode(params.transfer, false),
                         params.transfer};
        ConstantBlock scale = scale_constants(setup);
        benchmark::DoNotOptimize(convert);
        benchmark::DoNotOptimize(scale);
    }
    const long allocations = test::stop_counting_allocations();
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_FramePlan);

} // namespace
} // namespace ls

BENCHMARK_MAIN();
