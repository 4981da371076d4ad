/*
 * Does no per-thread setup; construction just marks the apartment as entered.
 */
#include "render/thread_apartment.h"

namespace ls {

ThreadApartment::ThreadApartment() : entered_(true) {}

ThreadApartment::~ThreadApartment() = default;

} // namespace ls
