#pragma once
// Shared pieces of the Media Foundation tests: the adapter under test (COM and
// Media Foundation are started for the test thread once per program) and
// scratch files that remove themselves.

#include "capture/win/mf_platform.h"

#include <string>

namespace ls::test {

win::MfVideoPlatform& platform();

// Wine fills some gaps of its Media Foundation differently; tests that meet
// one say so where they check for it.
bool running_on_wine();
// The major version of the Wine the test runs under (10 for "10.0"); 0 on Windows.
int wine_major_version();

// A path in the temporary folder, unique within this run; the file is deleted
// when the object goes away.
class ScratchFile {
public:
    explicit ScratchFile(const wchar_t* suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

} // namespace ls::test
