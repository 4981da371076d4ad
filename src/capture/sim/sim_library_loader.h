#pragma once
// A simulated system library loader: a small file system of library files and
// the environment the candidates are built from. Its libraries export the
// simulated card's table (sim_card.h).

#include "capture/library_loader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

// A file system with libraries for the loader: paths are matched exactly.
class SimLibraryLoader : public LibraryLoader {
public:
    // Program directory "C:\Programme\Lumastrand\", SystemRoot "C:\Windows",
    // ProgramFiles and ProgramW6432 "C:\Program Files"; no files.
    SimLibraryLoader();

    void set_program_directory(std::optional<std::string> directory);
    void set_environment(const std::string& name, std::optional<std::string> value);
    // A library file; `loadable` false makes load() fail; `missing` names exports it lacks.
    void add_library(const std::string& path, bool loadable = true, std::vector<std::string> missing = {});
    void add_directory(const std::string& path);

    std::vector<std::string> load_attempts() const;
    std::vector<std::string> existence_checks() const;

    std::optional<std::string> environment(const std::string& name) override;
    std::optional<std::string> program_directory() override;
    bool is_regular_file(const std::string& path) override;
    void* load(const std::string& path) override;
    void* symbol(void* library, const char* name) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ls::sim
