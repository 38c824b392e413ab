// Files written by the tests into a folder of their own that is removed after.
#ifndef LOADKVF_TESTS_SUPPORT_TEST_FILES_H
#define LOADKVF_TESTS_SUPPORT_TEST_FILES_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>
#include <unistd.h>

// The folder is made anew by mkdtemp, never one that is there already: a
// name from the process id alone can be one that a process of that id (ids
// come round again) left behind when it was killed, with its files, pipes
// and all, which would decide what a test finds.
class TestFiles {
public:
    TestFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "loadkvf-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder " << pattern << ": " << std::strerror(errno);
        }
        folder_ = pattern;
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
