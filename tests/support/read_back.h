// What a test or benchmark reads back of the files a writer left, on a
// POSIX system: a file's bytes, and the names in a folder.
#ifndef LOADKVF_TESTS_SUPPORT_READ_BACK_H
#define LOADKVF_TESTS_SUPPORT_READ_BACK_H

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the folder but "." and "..", sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

#endif  // LOADKVF_TESTS_SUPPORT_READ_BACK_H
