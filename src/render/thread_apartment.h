#pragma once
// The COM apartment of a worker thread: Windows initialises COM multithreaded
// for the thread's lifetime (CoInitializeEx / CoUninitialize); other
// platforms have nothing to do.

namespace ls {

class ThreadApartment {
public:
    // Enters the multithreaded apartment on the calling thread. A refusal is
    // kept quiet: whatever needs COM then fails on its own and says so.
    ThreadApartment();
    ~ThreadApartment();
    ThreadApartment(const ThreadApartment&) = delete;
    ThreadApartment& operator=(const ThreadApartment&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

} // namespace ls
