// Word-at-a-time helpers over little-endian 64-bit words: bit i of a mask
// stands for byte i of a window, byte 0 of a word is its lowest.
#ifndef LOADKVF_READER_BITS_H
#define LOADKVF_READER_BITS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word arithmetic of the reader expects a little-endian machine"
#endif

namespace bits {

constexpr std::uint64_t kEachByte = 0x0101010101010101ull;

inline std::uint64_t loadEightBytes(const char* position) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, sizeof word);
    return word;
}

inline int countTrailingZeros(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    int count = 0;
    for (; (word & 1) == 0; word >>= 1) {
        ++count;
    }
    return count;
#endif
}

inline int countLeadingZeros(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clzll(word);
#else
    int count = 0;
    for (; (word & (std::uint64_t{1} << 63)) == 0; word <<= 1) {
        ++count;
    }
    return count;
#endif
}

// Word arithmetic: the compilers' own popcount is a library call on x86-64 below POPCNT.
inline int countSetBits(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ull;
    mask = (mask & 0x3333333333333333ull) + ((mask >> 2) & 0x3333333333333333ull);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((mask * kEachByte) >> 56);
}

// The byte just past each run of `run` bytes that starts at a bit of
// `firsts` (each first bit of its run, one a run), and the bits of `firsts`
// that are not in `run` as they are. Adding a run's first bit carries through
// the run to the byte after it; the runs are taken all at once.
inline std::uint64_t pastRunsFrom(std::uint64_t firsts, std::uint64_t run) {
    return ((run + (firsts & run)) & ~run) | (firsts & ~run);
}

// The first `count` set bits of `mask`, all of them when it has fewer.
inline std::uint64_t firstSetBits(std::uint64_t mask, std::size_t count) {
    std::uint64_t kept = 0;
    for (; count > 0 && mask != 0; --count) {
        const std::uint64_t lowest = mask & (~mask + 1);
        kept |= lowest;
        mask ^= lowest;
    }
    return kept;
}

}  // namespace bits

#endif  // LOADKVF_READER_BITS_H
