/*
 * Starts, names, joins and prioritises threads through pthreads. The entry function and its
 * argument travel to the new thread in a heap-allocated Launch, because pthread_create passes a
 * single pointer. The new thread frees it, or the starter does when creation fails. Start errors
 * are the codes the pthread calls return, not errno.
 */
#include "base/thread.h"
#include "base/thread_platform.h"

#include <pthread.h>

#include <cerrno>
#include <new>

namespace ls {
namespace {

// The handle is carried as a uintptr_t through platform-neutral code, so a pthread_t must fit
// without loss.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

struct Launch {
    void (*entry)(void*) noexcept;
    void* argument;
};

void* thread_main(void* parameter) {
    // Copied out and freed before the entry runs, so the allocation does not last as long as the
    // thread.
    const Launch launch = *static_cast<Launch*>(parameter);
    delete static_cast<Launch*>(parameter);
    launch.entry(launch.argument);
    return nullptr;
}

class Attributes {
public:
    Attributes() : error_(pthread_attr_init(&attr_)) {}
    ~Attributes() {
        // Only an attribute object that was successfully initialised may be destroyed.
        if (error_ == 0) pthread_attr_destroy(&attr_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    int error() const { return error_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
    int error_;
};

// Linux keeps at most 15 bytes of a thread name; the cut never splits a UTF-8
// sequence.
std::string system_name(const std::string& name) {
    std::size_t length = name.size() < 15 ? name.size() : 15;
    // name[length] is the first byte cut off; while it is a continuation byte, the cut lies inside
    // a character and moves left. For 14 ASCII letters and a two-byte character, length goes from
    // 15 to 14.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0u) == 0x80u) {
        --length;
    }
    return name.substr(0, length);
}

} // namespace

void name_current_thread(const std::string& name) {
    pthread_setname_np(pthread_self(), system_name(name).c_str());
}

std::uint32_t out_of_memory_code() { return static_cast<std::uint32_t>(ENOMEM); }

NativeStart start_native_thread(void (*entry)(void*) noexcept, void* argument, std::size_t stack_size) {
    NativeStart start;
    Attributes attributes;
    int error = attributes.error();
    // A size below the system's minimum is refused here, and the start then fails with that code
    // before anything is allocated.
    if (error == 0 && stack_size != 0) error = pthread_attr_setstacksize(attributes.get(), stack_size);
    if (error != 0) {
        start.error = static_cast<std::uint32_t>(error);
        return start;
    }
    auto* launch = new (std::nothrow) Launch{entry, argument};
    if (launch == nullptr) {
        start.error = out_of_memory_code();
        return start;
    }
    pthread_t thread{};
    error = pthread_create(&thread, attributes.get(), &thread_main, launch);
    if (error != 0) {
        start.error = static_cast<std::uint32_t>(error);
        delete launch;
        return start;
    }
    start.started = true;
    start.thread = static_cast<std::uintptr_t>(thread);
    return start;
}

void join_native_thread(std::uintptr_t thread) { pthread_join(static_cast<pthread_t>(thread), nullptr); }

bool raise_current_thread_priority() {
    sched_param param{};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
    // Without privileges Linux only allows the normal policy at its one priority.
    param.sched_priority = sched_get_priority_max(policy);
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

std::string current_thread_name() {
    // Room for the 15 bytes Linux keeps and the terminating null.
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

} // namespace ls
