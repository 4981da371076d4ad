// Process entry of lumastrand.exe.
#include "base/win/win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
