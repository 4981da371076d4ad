#include "base/thread.h"
#include "base/thread_platform.h"

#include <pthread.h>

#include <cerrno>

namespace ls {
namespace {

// Linux keeps at most 15 bytes of a thread name; the cut never splits a UTF-8
// sequence.
std::string system_name(const std::string& name) {
    std::size_t length = name.size() < 15 ? name.size() : 15;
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

std::uint32_t thread_creation_error(const std::system_error& error) {
    return static_cast<std::uint32_t>(error.code().value());
}

bool raise_current_thread_priority() {
    sched_param param{};
    int policy = 0;
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
    // Without privileges Linux only allows the normal policy at its one priority.
    param.sched_priority = sched_get_priority_max(policy);
    return pthread_setschedparam(pthread_self(), policy, &param) == 0;
}

std::string current_thread_name() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

} // namespace ls
