// Files written by the tests into a folder of their own that is removed after.
#ifndef LOADKVF_TESTS_SUPPORT_TEST_FILES_H
#define LOADKVF_TESTS_SUPPORT_TEST_FILES_H

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class TestFiles {
public:
    TestFiles() {
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("loadkvf-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
    }
    ~TestFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TestFiles(const TestFiles&) = delete;
    TestFiles& operator=(const TestFiles&) = delete;

    // Writes `bytes` exactly as given (binary) and returns the file's path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = folder_ / std::filesystem::u8path(name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "could not write " << path;
        return path.string();
    }
    std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }
    std::string folder() const { return folder_.string(); }

private:
    std::filesystem::path folder_;
};

#endif  // LOADKVF_TESTS_SUPPORT_TEST_FILES_H
