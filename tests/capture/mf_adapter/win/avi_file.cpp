/*
 * Builds a complete AVI file in memory and writes it to disk in a single call. A byte buffer
 * appends little-endian values and nested chunks: begin() leaves room for a size and returns its
 * position, and end() fills it in once the content is known, so inner chunks must be ended before
 * outer ones. avi_bytes lays down the headers, then the frames, then an index built from offsets
 * noted while the frames were written. Sizes and offsets are 32 bits wide, which limits how much
 * video fits.
 */
#include "avi_file.h"

#include "base/win/win32.h"
#include "capture/capture_types.h"


namespace ls::test {

namespace {

class Riff {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    // The low byte goes first, so 0x1234 is stored as 34 12. u32 builds on this and sends its low
    // half first.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // The parameter type accepts just arrays of five characters, so a literal of another length
    // does not compile. The terminating zero is the fifth and is not written.
    void code(const char (&c)[5]) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(c[i]));
    }
    void data(const std::vector<std::uint8_t>& d) { bytes_.insert(bytes_.end(), d.begin(), d.end()); }

    // A chunk header whose size is filled in by end().
    std::size_t begin(const char (&c)[5]) {
        code(c);
        // Kept as an index and not a pointer, because the vector may move its storage as the chunk
        // grows.
        const std::size_t at = bytes_.size();
        u32(0);
        return at;
    }
    void end(std::size_t at) {
        if (bytes_.size() % 2 != 0) u8(0); // chunks are word-aligned
        // The size leaves out the four bytes of the size field itself. With the field at 12 and 40
        // bytes of content, the buffer ends at 56 and the result is 56 - 12 - 4 = 40.
        const auto size = static_cast<std::uint32_t>(bytes_.size() - at - 4);
        for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::size_t size() const { return bytes_.size(); }
    // Moves the bytes out, so it must be the last call on the object.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

std::vector<std::uint8_t> avi_bytes(const AviVideo& video) {
    const bool yuy2 = video.pixels == AviPixels::Yuy2;
    const std::uint16_t bits = yuy2 ? 16 : 32;
    // Two bytes per pixel for YUY2 and four for RGB32: a 4x2 picture takes 16 or 32 bytes. The
    // headers state this size without looking at the frames, so the frames must match it.
    const std::uint32_t frame_bytes = video.width * video.height * (bits / 8u);
    const auto frames = static_cast<std::uint32_t>(video.frames.size());
    const std::uint32_t compression = yuy2 ? fourcc('Y', 'U', 'Y', '2') : 0; // 0: BI_RGB

    Riff r;
    const std::size_t riff = r.begin("RIFF");
    r.code("AVI ");

    const std::size_t hdrl = r.begin("LIST");
    r.code("hdrl");
    const std::size_t avih = r.begin("avih");
    // Integer division, so 30 fps is stored as 33333. The frame rate must not be 0. The stream
    // header below holds the exact rate.
    r.u32(1000000u / video.fps); // microseconds per frame
    r.u32(frame_bytes * video.fps);
    r.u32(0);
    r.u32(0x10); // AVIF_HASINDEX
    r.u32(frames);
    r.u32(0);
    r.u32(1); // streams
    r.u32(frame_bytes);
    r.u32(video.width);
    r.u32(video.height);
    for (int i = 0; i < 4; ++i) r.u32(0);
    r.end(avih);

    const std::size_t strl = r.begin("LIST");
    r.code("strl");
    const std::size_t strh = r.begin("strh");
    r.code("vids");
    r.u32(compression);
    r.u32(0);    // flags
    r.u16(0);    // priority
    r.u16(0);    // language
    r.u32(0);    // initial frames
    r.u32(1);    // scale
    r.u32(video.fps); // rate: fps / 1
    r.u32(0);    // start
    r.u32(frames);
    r.u32(frame_bytes);
    r.u32(0xFFFFFFFFu); // quality: default
    r.u32(0);           // sample size: varies per chunk
    // The next four values are the picture's rectangle: left, top, right, bottom.
    r.u16(0);
    r.u16(0);
    r.u16(static_cast<std::uint16_t>(video.width));
    r.u16(static_cast<std::uint16_t>(video.height));
    r.end(strh);
    const std::size_t strf = r.begin("strf");
    // The structure's own size. It fills the chunk exactly, as neither format needs a palette
    // after it.
    r.u32(40); // BITMAPINFOHEADER
    r.i32(static_cast<std::int32_t>(video.width));
    r.i32(static_cast<std::int32_t>(video.height)); // positive: bottom-up for RGB
    r.u16(1);
    r.u16(bits);
    r.u32(compression);
    r.u32(frame_bytes);
    r.u32(0);
    r.u32(0);
    r.u32(0);
    r.u32(0);
    r.end(strf);
    r.end(strl);
    r.end(hdrl);

    const std::size_t movi = r.begin("LIST");
    // Taken before the "movi" code is written, because the index counts its offsets from that
    // code. The first frame is therefore at offset 4, and with frames of 16 bytes the second is at
    // 4 + 8 + 16 = 28.
    const std::size_t movi_code = r.size();
    r.code("movi");
    std::vector<std::uint32_t> offsets;
    for (const auto& frame : video.frames) {
        // Noted before the chunk is begun, so the offset points at the chunk's header and not at
        // its pixels.
        offsets.push_back(static_cast<std::uint32_t>(r.size() - movi_code));
        const std::size_t chunk = r.begin("00db"); // uncompressed video
        r.data(frame);
        r.end(chunk);
    }
    r.end(movi);

    const std::size_t idx1 = r.begin("idx1");
    for (std::size_t i = 0; i < video.frames.size(); ++i) {
        r.code("00db");
        r.u32(0x10); // AVIIF_KEYFRAME
        r.u32(offsets[i]);
        r.u32(static_cast<std::uint32_t>(video.frames[i].size()));
    }
    r.end(idx1);
    // Ended last, so that its size covers the headers, the frames and the index.
    r.end(riff);
    return r.take();
}

bool write_avi(const std::wstring& path, const AviVideo& video) {
    const std::vector<std::uint8_t> bytes = avi_bytes(video);
    // CREATE_ALWAYS replaces an existing file, so a longer one from an earlier run leaves no tail
    // behind. No sharing is allowed while the handle is open.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value and not with null.
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A short write counts as a failure too. The handle is already closed here, so the caller can
    // open the file for reading at once.
    return ok && written == bytes.size();
}

} // namespace ls::test
