/*
 * Stands in for the operating system's library loading with an in-memory table of paths. Setters
 * fill the table and the environment, the overridden queries answer from them, and existence
 * checks and load attempts are logged in call order for later inspection. A successful load
 * returns the address of the table entry as the library handle, and symbol reads that entry back
 * to decide whether an export is found. One mutex guards all of this state.
 */
#include "capture/sim/sim_library_loader.h"

#include "capture/sim/card_state.h"

#include <map>
#include <mutex>
#include <set>

namespace ls::sim {

struct SimLibraryLoader::State {
    // One path in the table. It is held by unique_ptr and its address doubles as the library
    // handle, so a handle stays valid until the same path is added again.
    struct File {
        bool directory = false;
        bool loadable = true;
        std::set<std::string> missing;
    };
    std::mutex mutex;
    std::optional<std::string> program_directory = std::string("C:\\Programme\\Lumastrand\\");
    std::map<std::string, std::string> environment{
        {"SystemRoot", "C:\\Windows"}, {"ProgramFiles", "C:\\Program Files"}, {"ProgramW6432", "C:\\Program Files"}};
    std::map<std::string, std::unique_ptr<File>> files;
    std::vector<std::string> load_attempts;
    std::vector<std::string> existence_checks;
};

SimLibraryLoader::SimLibraryLoader() : state_(std::make_shared<State>()) {}

void SimLibraryLoader::set_program_directory(std::optional<std::string> directory) {
    std::lock_guard lock(state_->mutex);
    state_->program_directory = std::move(directory);
}

// No value removes the variable, so a later environment() reports it as unset, which differs from
// setting it to an empty string.
void SimLibraryLoader::set_environment(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(state_->mutex);
    if (value) state_->environment[name] = *value;
    else state_->environment.erase(name);
}

// Adding a path a second time replaces the earlier entry, whether that was a library or a
// directory.
void SimLibraryLoader::add_library(const std::string& path, bool loadable, std::vector<std::string> missing) {
    std::lock_guard lock(state_->mutex);
    auto file = std::make_unique<State::File>();
    file->loadable = loadable;
    file->missing.insert(missing.begin(), missing.end());
    state_->files[path] = std::move(file);
}

void SimLibraryLoader::add_directory(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    auto file = std::make_unique<State::File>();
    file->directory = true;
    state_->files[path] = std::move(file);
}

std::vector<std::string> SimLibraryLoader::load_attempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->load_attempts;
}

std::vector<std::string> SimLibraryLoader::existence_checks() const {
    std::lock_guard lock(state_->mutex);
    return state_->existence_checks;
}

std::optional<std::string> SimLibraryLoader::environment(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->environment.find(name);
    if (it == state_->environment.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimLibraryLoader::program_directory() {
    std::lock_guard lock(state_->mutex);
    return state_->program_directory;
}

bool SimLibraryLoader::is_regular_file(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // The check is logged before the lookup, so paths that do not exist show up too. A library
    // marked as not loadable still counts as a regular file here and fails only in load().
    state_->existence_checks.push_back(path);
    auto it = state_->files.find(path);
    return it != state_->files.end() && !it->second->directory;
}

void* SimLibraryLoader::load(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    // Failed attempts are logged as well, which lets a caller verify the order in which candidates
    // were tried.
    state_->load_attempts.push_back(path);
    auto it = state_->files.find(path);
    // Like the system loader, a directory or a missing file does not load.
    if (it == state_->files.end() || it->second->directory || !it->second->loadable) return nullptr;
    return it->second.get();
}

// The handle must come from load(), as it is cast straight back to a table entry. Names listed as
// missing give null; the others are resolved by card_export, so all loaded libraries share the
// same exports.
void* SimLibraryLoader::symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    std::lock_guard lock(state_->mutex);
    const auto* file = static_cast<const State::File*>(library);
    if (file->missing.count(name)) return nullptr;
    return card_export(name);
}

} // namespace ls::sim
