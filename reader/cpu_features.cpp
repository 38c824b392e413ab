#include "reader/cpu_features.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if LOADKVF_X86_64_PATHS
#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace {

#if LOADKVF_X86_64_PATHS

struct CpuidResult {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

#if defined(_MSC_VER) && !defined(__clang__)

CpuidResult cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    int registers[4] = {};
    __cpuidex(registers, static_cast<int>(leaf), static_cast<int>(subleaf));
    return CpuidResult{static_cast<std::uint32_t>(registers[0]), static_cast<std::uint32_t>(registers[1]),
                       static_cast<std::uint32_t>(registers[2]), static_cast<std::uint32_t>(registers[3])};
}

std::uint64_t enabledRegisterState() { return _xgetbv(0); }

#else

CpuidResult cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidResult result;
    __cpuid_count(leaf, subleaf, result.eax, result.ebx, result.ecx, result.edx);
    return result;
}

// XCR0 (xgetbv with ECX 0); the instruction, so that no target option is needed.
std::uint64_t enabledRegisterState() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

#endif

bool hasBits(std::uint32_t word, std::uint32_t bits) { return (word & bits) == bits; }

constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

// Leaf 1: SSE2 (EDX 26); POPCNT (ECX 23), OSXSAVE (ECX 27), AVX (ECX 28).
// Leaf 7: BMI1 (EBX 3), AVX2 (EBX 5), BMI2 (EBX 8), AVX-512 F (EBX 16) and
// BW (EBX 30), VBMI (ECX 1), VBMI2 (ECX 6). Leaf 0x80000001: LZCNT (ECX 5).
// XCR0: SSE (1) and AVX (2) state, AVX-512 opmask (5), upper halves of
// ZMM0-15 (6) and ZMM16-31 (7).
InstructionSet instructionSetOfProcessor() {
    const std::uint32_t highestLeaf = cpuid(0, 0).eax;
    if (highestLeaf < 1) {
        return InstructionSet::Scalar;
    }
    const CpuidResult leaf1 = cpuid(1, 0);
    if (!hasBits(leaf1.edx, bit(26))) {
        return InstructionSet::Scalar;
    }
    if (highestLeaf < 7 || !hasBits(leaf1.ecx, bit(23) | bit(27) | bit(28))) {
        return InstructionSet::Sse2;
    }
    const bool hasLzcnt = cpuid(0x80000000u, 0).eax >= 0x80000001u && hasBits(cpuid(0x80000001u, 0).ecx, bit(5));
    const std::uint64_t state = enabledRegisterState();
    const CpuidResult leaf7 = cpuid(7, 0);
    if (!hasLzcnt || (state & 0x6) != 0x6 || !hasBits(leaf7.ebx, bit(3) | bit(5) | bit(8))) {
        return InstructionSet::Sse2;
    }
    if ((state & 0xE6) != 0xE6 || !hasBits(leaf7.ebx, bit(16) | bit(30)) || !hasBits(leaf7.ecx, bit(1) | bit(6))) {
        return InstructionSet::Avx2;
    }
    return InstructionSet::Avx512;
}

#elif LOADKVF_NEON_PATHS

// NEON is part of every AArch64 processor.
InstructionSet instructionSetOfProcessor() { return InstructionSet::Neon; }

#else

InstructionSet instructionSetOfProcessor() { return InstructionSet::Scalar; }

#endif

}  // namespace

// A processor's sets do not change while the module is loaded, and in a
// virtual machine each cpuid is a trip to the hypervisor: asked once, the
// answer kept for every call after (set once, read-only then).
InstructionSet bestInstructionSet() {
    static const InstructionSet best = instructionSetOfProcessor();
    return best;
}

const char* instructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::Scalar:
            return "scalar";
        case InstructionSet::Sse2:
            return "SSE2";
        case InstructionSet::Avx2:
            return "AVX2";
        case InstructionSet::Avx512:
            return "AVX-512";
        case InstructionSet::Neon:
            return "NEON";
    }
    return "unknown";
}

bool instructionSetOfName(const char* name, InstructionSet& set) {
    for (const InstructionSet each : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2,
                                      InstructionSet::Avx512, InstructionSet::Neon}) {
        if (std::strcmp(instructionSetName(each), name) == 0) {
            set = each;
            return true;
        }
    }
    return false;
}
