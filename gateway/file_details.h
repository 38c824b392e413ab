// What kvfinfo tells of a file besides its header, from the system: its
// full path, when it was last modified and its size.
#ifndef LOADKVF_GATEWAY_FILE_DETAILS_H
#define LOADKVF_GATEWAY_FILE_DETAILS_H

#include <cstddef>
#include <cstdint>
#include <string>

struct FileDetails {
    std::string fullPath;          // absolute, links resolved where the system does; the name as given when it cannot tell
    std::string modificationDate;  // local time as "21-Dec-2026 12:56:17" (English month names, as datestr writes)
    std::uint64_t size = 0;
};

// The details of the file `fileName` (UTF-8 on Windows, the system's bytes
// elsewhere); what the system cannot tell is left empty (size 0).
FileDetails detailsOfFile(const std::string& fileName);

#if defined(_WIN32)
// The UTF-16 code units of the UTF-8 text `text` (bytes that are not UTF-8
// become U+FFFD), written into `units` when it is not null, which then has
// room for all of them; returns their count.
std::size_t utf16OfUtf8(const char* text, char16_t* units);
#endif

#endif  // LOADKVF_GATEWAY_FILE_DETAILS_H
