#include "writer/temporary_name.h"

namespace {

constexpr std::size_t kTargetBytesKept = 64;
constexpr int kRandomCharacters = 6;

// A UTF-8 text cut at `length` bytes, not inside a character.
std::string cutAt(const std::string& text, std::size_t length) {
    if (text.size() <= length) {
        return text;
    }
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

// A step of SplitMix64, which spreads a seed's bits over the whole word.
std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

std::string temporaryFileName(const std::string& targetName, std::uint64_t seed, int attempt) {
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t random = mixed(seed + static_cast<std::uint64_t>(attempt));
    std::string name = cutAt(targetName, kTargetBytesKept) + ".";
    for (int i = 0; i < kRandomCharacters; ++i) {
        name += kLetters[random % 36];
        random /= 36;
    }
    return name + ".kvf-part";
}
