// Creation, the broken shader, leaks across re-creations, the overlay drawing,
// the window's creation path and the frame-latency object as an Event.

#include "gpu_support.h"

#include "render/win/win_renderer.h"

#include <cstdio>
#include <string>

namespace ls::test {
namespace {

using namespace std::chrono_literals;

// Reads back what the device wrote to the same stream. The rewind is needed twice over: the
// position stands at the end after writing, and C requires a reposition between writing and
// reading on one stream. The loop ends at the first empty read, so an empty file gives an empty
// string.
std::string read_all(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

TEST(GpuCreateTest, BrokenShaderTextPrintsTheCompilerMessageAndFailsCreation) {
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    CreateFailure failure;
    // The valid program text stays in front, so only the appended, unparsable function can make
    // the compiler fail.
    const std::string broken = std::string(shader_source()) + "\nfloat4 broken( : SV_Target {";
    auto gpu = win::GpuDevice::create_offscreen(failure, broken, errors);
    // Read before the close, because a tmpfile is deleted when it is closed.
    const std::string printed = read_all(errors);
    std::fclose(errors);
    EXPECT_EQ(gpu, nullptr);
    EXPECT_EQ(failure.step, CreateStep::Shaders);
    EXPECT_TRUE(failed(failure.hr));
    // "Shader: " has 8 characters and the line end is one more, so over 9 means there is a message
    // between them. Stopping here also keeps back() and size() - 1 below from running on an empty
    // string.
    ASSERT_GT(printed.size(), 9u);
    EXPECT_EQ(printed.rfind("Shader: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line";
}

TEST(GpuCreateTest, ProgramShaderTextCompilesWithoutAMessage) {
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    CreateFailure failure;
    auto gpu = win::GpuDevice::create_offscreen(failure, shader_source(), errors);
    // Compared with the empty string, so a mere warning written to the stream would fail the test
    // too.
    EXPECT_EQ(read_all(errors), "");
    std::fclose(errors);
    ASSERT_NE(gpu, nullptr) << hresult_text(failure.hr);
    EXPECT_FALSE(gpu->adapter_name().empty());
}

// Every device child holds the device; once the GpuDevice is gone, our own
// reference must be the last one.
TEST(GpuCreateTest, NothingLeaksAcrossManyCreations) {
    // The remainders by 2 and 3 pair both formats with and without a field within six rounds;
    // twelve rounds run each pairing at least twice.
    for (int round = 0; round < 12; ++round) {
        CreateFailure failure;
        auto gpu = win::GpuDevice::create_offscreen(failure);
        ASSERT_NE(gpu, nullptr);
        // The sample values are arbitrary, since no colour is checked: in the P010 rounds 128 is a
        // 10-bit code, far from the neutral 512.
        const CapturedFrame frame = yuv_frame(
            round % 2 ? PixelFormat::Nv12 : PixelFormat::P010, 16, 8, [](std::uint32_t, std::uint32_t) { return 100; },
            [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{128, 128}; });
        ASSERT_EQ(gpu->upload(frame), hr_ok);
        RenderParams p;
        p.sharp = 0;
        p.transfer = round % 2 ? Transfer::Sdr : Transfer::Pq;
        ASSERT_EQ(gpu->convert(p, round % 3 == 0 ? std::optional<std::uint32_t>(1u) : std::nullopt), hr_ok);
        ASSERT_TRUE(gpu->read_picture().picture);
        win::DrawTarget target;
        ASSERT_EQ(gpu->make_target(64, 32, DXGI_FORMAT_B8G8R8A8_UNORM, true, target), hr_ok);
        // The 16 × 8 picture shrinks to a quarter each way, 4 × 2.
        gpu->scale_pass(target.view.Get(), RectF{0, 0, 4, 2}, OutputMode::ToneMapped, false); // with mips
        const OverlayLine line{"x", 1.0f, false, Placement::TopLeft};
        gpu->draw_overlay(target.bitmap.Get(), 64, 32, false, OverlayDrawing{{&line, 1}, 1.0f});
        // The target's texture and views are device children too. Held any longer, they would keep
        // the final count above zero.
        target = {};

        ID3D11Device* device = gpu->device();
        // AddRef returns the new count. The extra reference keeps the pointer valid after gpu is
        // gone, so the count can still be asked for.
        const ULONG held = device->AddRef();
        EXPECT_GT(held, 2u) << "the device's children hold it";
        gpu.reset();
        // Release returns the references left. Zero means that nothing created in this round
        // outlived the GpuDevice.
        EXPECT_EQ(device->Release(), 0u) << "round " << round;
    }
}

// The counter-check to the test above: with one target deliberately kept, the same counting must
// give more than zero, or a zero there would prove nothing.
TEST(GpuCreateTest, TheLeakCheckSeesAForgottenTexture) {
    CreateFailure failure;
    auto gpu = win::GpuDevice::create_offscreen(failure);
    ASSERT_NE(gpu, nullptr);
    win::DrawTarget kept;
    ASSERT_EQ(gpu->make_target(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, false, kept), hr_ok);
    ID3D11Device* device = gpu->device();
    device->AddRef();
    gpu.reset();
    EXPECT_GT(device->Release(), 0u);
    kept = {}; // now the last child goes, and with it the device
}

// Bounding box of the pixels the overlay changed on a mid-grey target.
struct Box {
    // The minima start above and the maxima below every possible coordinate, so the first changed
    // pixel sets all four. If nothing changes, right stays -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int bright_top = 1 << 30, bright_bottom = -1;
    int bright = 0;
};

class OverlayTest : public GpuTest {
protected:
    // Draws the lines on a grey target, reads the pixels back and reduces them to a Box. Results
    // are in target pixels, with right and bottom inclusive, so a height is bottom - top + 1.
    Box draw(const std::vector<OverlayLine>& lines, float scale, std::uint32_t w = 400, std::uint32_t h = 200) {
        win::DrawTarget target;
        EXPECT_EQ(gpu().make_target(w, h, DXGI_FORMAT_B8G8R8A8_UNORM, true, target), hr_ok);
        // Mid-grey lets both a darker background and lighter text stand out. 0.5 is stored as
        // about 128.
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        gpu().context()->ClearRenderTargetView(target.view.Get(), grey);
        gpu().draw_overlay(target.bitmap.Get(), static_cast<float>(w), static_cast<float>(h), false,
                           OverlayDrawing{lines, scale});
        win::TextureRows rows;
        EXPECT_EQ(gpu().read_texture(target.texture.Get(), rows), hr_ok);
        Box box;
        for (int y = 0; y < static_cast<int>(h); ++y)
            for (int x = 0; x < static_cast<int>(w); ++x) {
                // Four bytes per pixel in B, G, R, A order, so + 1 picks green. In a 400 wide
                // target, pixel (16, 16) has its green at (16 · 400 + 16) · 4 + 1 = 25665.
                const int g = rows.bytes[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 + 1];
                // Green from 120 to 136 counts as untouched, which absorbs the rounding of 0.5.
                if (std::abs(g - 128) > 8) {
                    box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
                }
                // A bright pixel has also passed the test above, so the bright rows always lie
                // within the box.
                if (g > 200) {
                    ++box.bright;
                    box.bright_top = std::min(box.bright_top, y), box.bright_bottom = std::max(box.bright_bottom, y);
                }
            }
        return box;
    }
};

TEST_F(OverlayTest, TopLeftBoxHoldsVisibleTextOfTheSmallSize) {
    const Box box = draw({{"Lumastrand 1080p", 1.0f, false, Placement::TopLeft}}, 1.0f);
    EXPECT_NEAR(box.left, 16, 1);
    EXPECT_NEAR(box.top, 16, 1);
    const int height = box.bottom - box.top + 1;
    EXPECT_GE(height, 14 + 20);       // at least one line of 14 px plus both insets
    EXPECT_LE(height, 14 * 2 + 20);   // and not two lines
    EXPECT_GT(box.bright, 40);        // white glyphs drawn
    const int glyphs = box.bright_bottom - box.bright_top + 1;
    EXPECT_GE(glyphs, 7);
    EXPECT_LE(glyphs, 19);
    // The inset is 10 px a side, half of the 20 above; 8 leaves two pixels of slack.
    EXPECT_GE(box.bright_top, box.top + 8); // inside the inset
}

TEST_F(OverlayTest, LargeAndScaledTextGrowsTheBox) {
    const Box small = draw({{"Kein Signal", 1.0f, false, Placement::Centre}}, 1.0f);
    const Box large = draw({{"Kein Signal", 1.0f, true, Placement::Centre}}, 1.0f);
    const Box doubled = draw({{"Kein Signal", 1.0f, false, Placement::Centre}}, 2.0f);
    const int hs = small.bottom - small.top + 1;
    const int hl = large.bottom - large.top + 1;
    const int hd = doubled.bottom - doubled.top + 1;
    EXPECT_GT(hl, hs);
    // The ratio is left loose because both heights are whole pixels.
    EXPECT_NEAR(static_cast<double>(hd) / hs, 2.0, 0.3);
    // Centred both ways.
    EXPECT_NEAR(small.left, 400 - 1 - small.right, 1);
    // Free rows above against free rows below. In 200 rows, a box from 80 to 119 leaves 80 on
    // either side.
    EXPECT_NEAR(small.top, 200 - 1 - small.bottom, 1);
}

TEST_F(OverlayTest, BottomCentreAndTransparentLines) {
    const Box bottom = draw({{"Lautstärke 50 %", 1.0f, false, Placement::BottomCentre}}, 1.0f);
    EXPECT_NEAR(199 - bottom.bottom, 32, 1); // two margins above the window's bottom edge
    const Box none = draw({{"unsichtbar", 0.0f, false, Placement::TopLeft}}, 1.0f);
    EXPECT_EQ(none.bright, 0);
    // No pixel left the grey at all, so the background box vanishes along with the glyphs.
    EXPECT_EQ(none.right, -1);
}

// Wine 10 answers SetMaximumFrameLatency with E_NOTIMPL, so there a window
// renderer cannot exist: creation must stop at that step with that answer.
// On Windows the whole path runs.
TEST(WindowRendererTest, CreatesInOrderOrFailsAtTheFrameLatencyStep) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumastrandRendererTest";
    RegisterClassW(&wc);
    // Without WS_VISIBLE the window is never shown. A failed class registration surfaces here as a
    // null window.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    auto platform = win::make_graphics_platform(window);
    EXPECT_FALSE(platform->check_hdr_monitor()); // the test display is SDR
    // The same window serves every round. Each renderer dies at the end of its round, before the
    // next one is created.
    for (int round = 0; round < 3; ++round) {
        CreatedRenderer created = platform->create_renderer(0, 0);
        if (!created.renderer) {
            EXPECT_EQ(created.failure, (CreateFailure{CreateStep::FrameLatency, static_cast<Hresult>(E_NOTIMPL)}))
                << "only Wine's SetMaximumFrameLatency stub may stop creation here: "
                << static_cast<int>(created.failure.step) << " " << hresult_text(created.failure.hr);
            // Recorded in the test report, so a pass that skipped the rest of the loop can be told
            // from a full one.
            testing::Test::RecordProperty("window_renderer", "stopped at SetMaximumFrameLatency: E_NOTIMPL");
            continue;
        }
        Renderer& r = *created.renderer;
        EXPECT_EQ(r.info().swap_width, 1u); // a minimised window still gets a 1 × 1 swap chain
        EXPECT_EQ(r.info().swap_height, 1u);
        EXPECT_TRUE(r.info().has_back_buffer);
        EXPECT_NE(r.info().frame_latency, nullptr);
        EXPECT_EQ(r.info().params.sharp, sharp_not_converted);
        EXPECT_TRUE(r.resize(160, 90).ok());
        EXPECT_EQ(r.info().swap_width, 160u);
        const CapturedFrame frame = bgra_frame(8, 8, [](std::uint32_t, std::uint32_t) { return std::array<int, 3>{9, 8, 7}; });
        EXPECT_TRUE(r.upload(frame).ok());
        RenderParams p;
        p.sharp = 0;
        // Full range with untouched BGRA input means the colours must come back exactly, as the
        // last check of the round expects.
        p.full_range = true;
        EXPECT_TRUE(r.convert(p, std::nullopt).ok());
        // The picture follows the 8 × 8 frame, not the 160 × 90 swap chain.
        EXPECT_EQ(r.info().picture_width, 8u);
        EXPECT_TRUE(r.draw(FrameDrawing{RectF{0, 0, 160, 90}, OutputMode::Direct, false, {}}).ok());
        EXPECT_TRUE(r.present(true).ok());
        EXPECT_TRUE(r.set_hdr_output(true).ok());
        EXPECT_TRUE(r.info().hdr_output);
        EXPECT_TRUE(r.set_hdr_output(false).ok());
        // Read after the resize, the drawing and both HDR switches: none of them may alter the
        // converted picture.
        const ReadBack read = r.read_picture();
        ASSERT_TRUE(read.picture);
        EXPECT_EQ(bgr_at(*read.picture, 7, 7), (std::array<int, 3>{9, 8, 7}));
    }
    DestroyWindow(window);
}

// The frame-latency object is a semaphore: each present releases one count,
// and each wait of the loop takes one.
TEST(FrameLatencyObjectTest, EachSignalOfTheObjectWakesOneWait) {
    // Starts at zero with a maximum of one, so a release fails while an earlier count is still
    // untaken.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    ASSERT_NE(semaphore, nullptr);
    auto relay = Event::adopt(semaphore, true);
    ASSERT_NE(relay, nullptr);
    // Never signalled and placed first, so a result of 1 shows that the wait names the event that
    // woke it.
    auto other = Event::create();
    Event* events[] = {other.get(), relay.get()};
    EXPECT_EQ(wait_any(events, 0ms), std::nullopt);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
        // The 10 s are only an upper bound; the count is already there when the wait starts.
        EXPECT_EQ(wait_any(events, 10s), std::optional<std::size_t>(1)) << i;
        EXPECT_EQ(wait_any(events, 0ms), std::nullopt) << "one signal, one wake";
    }
    relay.reset();
    DWORD flags = 0;
    // Asked straight after the reset, because Windows may reuse the value of a closed handle.
    EXPECT_FALSE(GetHandleInformation(semaphore, &flags)) << "an owned handle is closed with its Event";
}

TEST(FrameLatencyObjectTest, NullHandleGivesNoEvent) {
    // What Wine 10's GetFrameLatencyWaitableObject stub returns.
    EXPECT_EQ(Event::adopt(nullptr, true), nullptr);
}

} // namespace
} // namespace ls::test
