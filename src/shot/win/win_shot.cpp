/*
 * Carries a screenshot to disk and clipboard through Win32, with each call reporting failure by
 * its result. Pixels become PNG bytes in a memory stream first, so encoding touches no file; the
 * bytes then go through the file object that create_new_file returns. That object owns its handle,
 * and its close reports whether the data was flushed. The clipboard path is separate: it copies a
 * DIB into global memory and hands that over. Opening the folder goes through the same platform
 * interface before the shell is asked to show it.
 */
#include "shot/win/win_shot.h"

#include "shot/shot_folder.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ls::win {
namespace {

// COM for the calling thread, in whichever apartment it already has.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        // A successful CoInitializeEx, S_FALSE included, must be balanced on this thread.
        // RPC_E_CHANGED_MODE added no reference, so there is nothing to undo.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT hr_;
};

// Owns the handle. Destroying the object without close() still releases it, but without a flush or
// a result.
class WinShotFile final : public ShotFile {
public:
    explicit WinShotFile(HANDLE file) : file_(file) {}
    ~WinShotFile() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    WinShotFile(const WinShotFile&) = delete;
    WinShotFile& operator=(const WinShotFile&) = delete;

    bool write(std::span<const std::uint8_t> bytes) override {
        if (file_ == INVALID_HANDLE_VALUE) return false;
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit count, so 3 GiB goes out in at least three calls. The loop
            // also carries on after a partial write.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            // Success with nothing written counts as failure, since the loop would otherwise make
            // no progress.
            if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
            bytes = bytes.subspan(written);
        }
        return true;
    }
    bool close() override {
        if (file_ == INVALID_HANDLE_VALUE) return false;
        // The flush comes first because it needs the open handle. Its failure does not skip
        // CloseHandle, and the handle is then marked invalid so that the destructor cannot close
        // it again.
        const bool flushed = FlushFileBuffers(file_) != 0;
        const bool closed = CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        return flushed && closed;
    }

private:
    HANDLE file_;
};

// Makes parents first by recursion. An existing path ends it: a folder is success, a file is
// failure.
bool make_folders(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::size_t slash = path.find_last_of(L"\\/");
    // The colon test stops at a drive: for C:\a\b it recurses into C:\a, whose slash follows the
    // colon, so C: itself is not tried.
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':') {
        if (!make_folders(path.substr(0, slash))) return false;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS &&
           (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0; // another worker made it
}

std::optional<std::vector<std::uint8_t>> wic_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> bgr) {
    const std::uint64_t stride = std::uint64_t{width} * 3;
    // WritePixels takes stride and size as UINT, and the rows must fill the span exactly: 1920 x
    // 1080 needs a stride of 5760 and 6220800 bytes.
    if (stride * height != bgr.size() || stride > std::numeric_limits<UINT>::max() ||
        bgr.size() > std::numeric_limits<UINT>::max()) {
        return std::nullopt;
    }
    // Declared before the COM pointers so that it is destroyed after them; they must release while
    // COM is still initialized.
    ComScope com;
    if (!com.usable()) return std::nullopt;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
        return std::nullopt;
    // Into memory: the file is created exclusively by the caller, and an
    // encoder that fails leaves no file.
    ComPtr<IStream> memory;
    // The stream arrives with a reference already held, so Attach takes it over without adding
    // another.
    memory.Attach(SHCreateMemStream(nullptr, 0));
    if (!memory) return std::nullopt;
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))) return std::nullopt;
    if (FAILED(encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache))) return std::nullopt;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(&frame, &options))) return std::nullopt;
    if (FAILED(frame->Initialize(options.Get()))) return std::nullopt;
    if (FAILED(frame->SetSize(width, height))) return std::nullopt;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The encoder may put a different format into this variable. Accepting it would make
    // WritePixels read the BGR rows wrongly.
    if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR) return std::nullopt;
    if (FAILED(frame->WritePixels(height, static_cast<UINT>(stride), static_cast<UINT>(bgr.size()),
                                  const_cast<BYTE*>(bgr.data()))))
        return std::nullopt;
    // The frame must be committed before the encoder; the stream holds the complete PNG only after
    // both.
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return std::nullopt;

    STATSTG stat{};
    if (FAILED(memory->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > std::numeric_limits<ULONG>::max())
        return std::nullopt;
    std::vector<std::uint8_t> png(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    // Encoding leaves the stream position behind the written data, so reading starts with a
    // rewind.
    if (FAILED(memory->Seek(start, STREAM_SEEK_SET, nullptr))) return std::nullopt;
    ULONG read = 0;
    if (FAILED(memory->Read(png.data(), static_cast<ULONG>(png.size()), &read)) || read != png.size())
        return std::nullopt;
    return png;
}

class WinShotPlatform final : public ShotPlatform {
public:
    explicit WinShotPlatform(HWND window) : window_(window) {}

    std::optional<std::filesystem::path> pictures_folder() override {
        PWSTR path = nullptr;
        const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &path);
        std::optional<std::filesystem::path> folder;
        if (SUCCEEDED(hr) && path && *path) folder = std::filesystem::path(path);
        // Runs on failure too, where freeing null does nothing. The path object has its own copy
        // by now.
        CoTaskMemFree(path);
        return folder;
    }

    bool create_folders(const std::filesystem::path& folder) override { return make_folders(folder.wstring()); }

    LocalTime local_time() override {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }

    FileCreation create_new_file(const std::filesystem::path& path) override {
        // CREATE_NEW tests and creates in one step, so of two workers racing for a name only one
        // gets it. Share mode 0 keeps others from opening the file while it is written.
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE) return {NewFile::Created, std::make_unique<WinShotFile>(file)};
        const DWORD error = GetLastError();
        // A folder of that name answers "access denied"; it is a taken name too.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)) {
            return {NewFile::Exists, nullptr};
        }
        return {NewFile::Failed, nullptr};
    }

    bool remove_file(const std::filesystem::path& path) override { return DeleteFileW(path.c_str()) != 0; }

    std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> bgr) override {
        return wic_png(width, height, bgr);
    }

    bool set_clipboard_dib(std::span<const std::uint8_t> dib) override {
        // The copy is ready before the clipboard opens, so a failed allocation leaves the old
        // content in place and the clipboard is held only briefly. SetClipboardData needs movable
        // memory.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, dib.size());
        if (!memory) return false;
        void* bytes = GlobalLock(memory);
        if (!bytes) {
            GlobalFree(memory);
            return false;
        }
        std::memcpy(bytes, dib.data(), dib.size());
        GlobalUnlock(memory);
        if (!OpenClipboard(window_)) {
            GlobalFree(memory);
            return false;
        }
        bool placed = false;
        if (EmptyClipboard()) placed = SetClipboardData(CF_DIB, memory) != nullptr;
        CloseClipboard();
        if (!placed) GlobalFree(memory); // the clipboard owns it only when it took it
        return placed;
    }

private:
    HWND window_;
};

} // namespace

std::shared_ptr<ShotPlatform> make_shot_platform(HWND window) { return std::make_shared<WinShotPlatform>(window); }

bool open_screenshot_folder(ShotPlatform& platform, HWND owner) {
    const std::optional<std::filesystem::path> folder = make_screenshot_folder(platform);
    if (!folder) return false;
    const HINSTANCE result = ShellExecuteW(owner, L"open", folder->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a number dressed as a handle; values up to 32 are errors.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace ls::win
