// CPU side of a frame upload (UpdateSubresource of every plane) against a
// memcpy of the same bytes, for a 1080p NV12 and a 4K P010 frame. Under Wine
// wined3d is no GPU driver: the figures are an indication only.
//   upload_bench [rounds]   prints the median of each and their ratio

#include "render/win/gpu_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double seconds_now() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * period;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

ls::CapturedFrame frame_of(ls::PixelFormat format, std::uint32_t w, std::uint32_t h) {
    ls::CapturedFrame frame;
    frame.format = format;
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(ls::frame_size(format, w, h));
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return frame;
}

// Waits until the device has done everything queued so far.
void finish(ls::win::GpuDevice& gpu) {
    D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    ls::win::ComPtr<ID3D11Query> query;
    if (FAILED(gpu.device()->CreateQuery(&desc, &query))) return;
    gpu.context()->End(query.Get());
    BOOL done = FALSE;
    while (gpu.context()->GetData(query.Get(), &done, sizeof done, 0) == S_FALSE) Sleep(0);
}

void measure(ls::win::GpuDevice& gpu, const char* name, const ls::CapturedFrame& frame, int rounds) {
    std::vector<std::uint8_t> copy(frame.pixels.size());
    std::vector<double> upload_times, copy_times;
    for (int i = -3; i < rounds; ++i) { // three warm-up rounds make the textures and fault the pages in
        double t0 = seconds_now();
        if (ls::failed(gpu.upload(frame))) {
            std::printf("%s: upload failed\n", name);
            return;
        }
        const double upload = seconds_now() - t0;
        gpu.context()->Flush();
        t0 = seconds_now();
        std::memcpy(copy.data(), frame.pixels.data(), frame.pixels.size());
        const double plain = seconds_now() - t0;
        if (i >= 0) upload_times.push_back(upload), copy_times.push_back(plain);
        finish(gpu); // queued copies must not pile up across rounds
    }
    const double u = median(upload_times), m = median(copy_times);
    std::printf("%-12s %9zu bytes  upload %8.3f ms  memcpy %8.3f ms  ratio %.2f\n", name, frame.pixels.size(),
                u * 1e3, m * 1e3, u / m);
    volatile std::uint8_t sink = copy[copy.size() / 2];
    (void)sink;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    ls::CreateFailure failure;
    auto gpu = ls::win::GpuDevice::create_offscreen(failure);
    if (!gpu) {
        std::printf("no device: step %d, %s\n", static_cast<int>(failure.step), ls::hresult_text(failure.hr).c_str());
        return 1;
    }
    measure(*gpu, "nv12 1080p", frame_of(ls::PixelFormat::Nv12, 1920, 1080), rounds);
    measure(*gpu, "p010 2160p", frame_of(ls::PixelFormat::P010, 3840, 2160), rounds);
    return 0;
}
