/*
 * Keeps the thread in COM's multithreaded apartment for the object's lifetime, balancing only a
 * successful entry.
 */
#include "base/win/win32.h"
#include "render/thread_apartment.h"

namespace ls {

ThreadApartment::ThreadApartment() : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

ThreadApartment::~ThreadApartment() {
    if (entered_) CoUninitialize();
}

} // namespace ls
