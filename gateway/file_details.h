// What kvfinfo tells of a file besides its header, from the system: its
// full path, and when it was last modified as text.
#ifndef LOADKVF_GATEWAY_FILE_DETAILS_H
#define LOADKVF_GATEWAY_FILE_DETAILS_H

#include <cstddef>
#include <cstdint>

// Room for a full path and its zero: the UTF-8 of the longest path
// Windows takes (32,767 UTF-16 units), elsewhere PATH_MAX as Linux has it,
// which realpath writes at most.
#if defined(_WIN32)
constexpr std::size_t kFullPathRoom = 3 * 32767 + 1;
#else
constexpr std::size_t kFullPathRoom = 4096;
#endif

// The full path of `fileName` (UTF-8 on Windows, the system's bytes
// elsewhere) into the `room` bytes at `into`: absolute, links resolved where
// the system does, the name as given when it cannot tell; cut to room - 1
// bytes, and a zero. Returns its length. It allocates only on Windows.
std::size_t fullPathInto(const char* fileName, char* into, std::size_t room);

// Local time as "21-Dec-2026 12:56:17" (English month names, as datestr
// writes) of `secondsSince1970`, into `into`; empty when the system cannot tell.
constexpr std::size_t kDateTextRoom = 21;
void dateTextInto(std::int64_t secondsSince1970, char (&into)[kDateTextRoom]);

#if defined(_WIN32)
// The UTF-16 code units of the UTF-8 text `text` (bytes that are not UTF-8
// become U+FFFD), written into `units` when it is not null, which then has
// room for all of them; returns their count.
std::size_t utf16OfUtf8(const char* text, char16_t* units);
#endif

#endif  // LOADKVF_GATEWAY_FILE_DETAILS_H
