#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <cstdlib>
#endif

namespace ls::test {

#ifndef _WIN32
void set_environment(const char* name, const std::optional<std::filesystem::path>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

std::optional<std::filesystem::path> get_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}
#endif

ScratchFolder::ScratchFolder() {
    std::random_device random;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? info->name() : "test";
    path_ = std::filesystem::temp_directory_path() /
            ("lumastrand-settings-" + test + "-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace ls::test
