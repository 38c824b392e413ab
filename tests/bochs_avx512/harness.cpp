// Runs the AVX-512 plain line converter, as the module compiles it, on a
// machine without an operating system (an emulated processor that has
// AVX-512), and checks it on generated texts against a reading of the same
// lines one byte at a time and against the scalar converter. Each text is
// cut at every length near its end and placed against an unmapped page on
// either side, so that a read outside [position, end) faults. Prints to the
// emulator's debug port; the last line says how many runs passed and failed.
#include <cstddef>
#include <cstdint>

#include "reader/convert/plain_lines.h"

extern "C" {
extern std::uint64_t bootPml4[512];
extern std::uint64_t bootPd[512];
extern const std::uint64_t faultEntries[32];
void harnessMain();
[[noreturn]] void harnessFault(const std::uint64_t* frame);
}

namespace {

// ---- the machine --------------------------------------------------------

void outByte(std::uint16_t port, std::uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

void putChar(char c) { outByte(0xE9, static_cast<std::uint8_t>(c)); }

void putText(const char* text) {
    for (; *text != '\0'; ++text) {
        putChar(*text);
    }
}

void putNumber(std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        putChar(digits[--count]);
    }
}

void putHex(std::uint64_t value) {
    putText("0x");
    for (int shift = 60; shift >= 0; shift -= 4) {
        putChar("0123456789abcdef"[(value >> shift) & 15]);
    }
}

// The emulator's shutdown port: it stops when it reads this word.
[[noreturn]] void shutDown() {
    for (const char* c = "Shutdown"; *c != '\0'; ++c) {
        outByte(0x8900, static_cast<std::uint8_t>(*c));
    }
    for (;;) {
        __asm__ volatile("cli; hlt");
    }
}

struct Cpuid {
    std::uint32_t a, b, c, d;
};

Cpuid cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    Cpuid r;
    __asm__ volatile("cpuid" : "=a"(r.a), "=b"(r.b), "=c"(r.c), "=d"(r.d) : "a"(leaf), "c"(subleaf));
    return r;
}

void putBrand() {
    char brand[49] = {};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Cpuid r = cpuid(0x80000002 + i, 0);
        const std::uint32_t words[4] = {r.a, r.b, r.c, r.d};
        for (int w = 0; w < 4; ++w) {
            for (int k = 0; k < 4; ++k) {
                brand[i * 16 + w * 4 + k] = static_cast<char>(words[w] >> (8 * k));
            }
        }
    }
    putText(brand);
}

// What the AVX-512 converter needs; false (and says what lacks) when the
// processor has less.
bool hasTheConverterSets() {
    const Cpuid one = cpuid(1, 0);
    const Cpuid seven = cpuid(7, 0);
    const Cpuid extended = cpuid(0x80000001, 0);
    struct Need {
        const char* name;
        bool present;
    };
    const Need needs[] = {
        {"XSAVE", (one.c >> 26 & 1) != 0},         {"AVX", (one.c >> 28 & 1) != 0},
        {"POPCNT", (one.c >> 23 & 1) != 0},        {"LZCNT", (extended.c >> 5 & 1) != 0},
        {"BMI1", (seven.b >> 3 & 1) != 0},         {"BMI2", (seven.b >> 8 & 1) != 0},
        {"AVX512F", (seven.b >> 16 & 1) != 0},     {"AVX512BW", (seven.b >> 30 & 1) != 0},
        {"AVX512VBMI", (seven.c >> 1 & 1) != 0},   {"AVX512VBMI2", (seven.c >> 6 & 1) != 0},
    };
    bool all = true;
    for (const Need& need : needs) {
        if (!need.present) {
            putText("the processor lacks ");
            putText(need.name);
            putText("\n");
            all = false;
        }
    }
    return all;
}

// x87, SSE, AVX and the three AVX-512 parts of XCR0; false when the
// processor cannot save them all.
bool enableVectorState() {
    constexpr std::uint64_t kWanted = 0xE7;
    const Cpuid d = cpuid(0xD, 0);
    const std::uint64_t supported = (std::uint64_t{d.d} << 32) | d.a;
    if ((supported & kWanted) != kWanted) {
        putText("XCR0 cannot hold ");
        putHex(kWanted & ~supported);
        putText("\n");
        return false;
    }
    __asm__ volatile("xsetbv" : : "c"(0), "a"(static_cast<std::uint32_t>(kWanted)), "d"(0));
    return true;
}

struct alignas(16) IdtEntry {
    std::uint16_t offsetLow, selector;
    std::uint8_t stackTable, type;
    std::uint16_t offsetMiddle;
    std::uint32_t offsetHigh, reserved;
};
struct __attribute__((packed)) IdtPointer {
    std::uint16_t limit;
    std::uint64_t base;
};
alignas(16) IdtEntry idt[32];

void installFaultHandlers() {
    for (int vector = 0; vector < 32; ++vector) {
        const std::uint64_t entry = faultEntries[vector];
        idt[vector] = IdtEntry{static_cast<std::uint16_t>(entry), 8, 0, 0x8E, static_cast<std::uint16_t>(entry >> 16),
                               static_cast<std::uint32_t>(entry >> 32), 0};
    }
    const IdtPointer pointer{sizeof idt - 1, reinterpret_cast<std::uint64_t>(idt)};
    __asm__ volatile("lidt %0" : : "m"(pointer));
}

// The guarded room: 4 KiB pages over the 2 MiB at kGuardedRegion, of which
// the first and the one after the room are left unmapped.
constexpr std::uint64_t kGuardedRegion = 0x800000;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kRoomPages = 4;
constexpr std::size_t kRoomBytes = kRoomPages * kPage;
alignas(4096) std::uint64_t guardedTable[512];

char* makeGuardedRoom() {
    for (std::size_t i = 0; i < 512; ++i) {
        const bool guard = i == 0 || i == kRoomPages + 1;
        guardedTable[i] = guard ? 0 : (kGuardedRegion + i * kPage) | 3;
    }
    bootPd[kGuardedRegion >> 21] = reinterpret_cast<std::uint64_t>(guardedTable) | 3;
    __asm__ volatile("mov %0, %%cr3" : : "r"(reinterpret_cast<std::uint64_t>(bootPml4)) : "memory");
    return reinterpret_cast<char*>(kGuardedRegion + kPage);
}

// ---- the texts ----------------------------------------------------------

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
    bool chance(std::uint32_t inHundred) { return below(100) < inHundred; }

private:
    std::uint64_t state_;
};

constexpr std::size_t kLongestText = 3000;

struct Text {
    char bytes[kLongestText + 16] = {};
    std::size_t size = 0;
    void add(char c) {
        if (size < kLongestText) {
            bytes[size++] = c;
        }
    }
};

// A line that is not plain: too many digits, "+", white space, no digits,
// a sign alone, a lone CR, a letter, two signs, a zero byte.
void addOddLine(Random& random, Text& text) {
    struct OddLine {
        const char* bytes;
        std::size_t size;
    };
    static const OddLine kOddLines[] = {
        {"123456789", 9}, {"+7", 2}, {" 5", 2}, {"", 0}, {"-", 1}, {"4\r2", 3}, {"1x", 2}, {"--3", 3}, {"6\0", 2},
    };
    const OddLine& line = kOddLines[random.below(sizeof kOddLines / sizeof kOddLines[0])];
    for (std::size_t i = 0; i < line.size; ++i) {
        text.add(line.bytes[i]);
    }
    text.add('\n');
}

// A plain line of 1 to `mostDigits` digits, of 1 to 3 mostly.
void addPlainLine(Random& random, Text& text, bool crlf, std::uint32_t signChance, std::uint32_t mostDigits) {
    if (random.chance(signChance)) {
        text.add('-');
    }
    const std::uint32_t shortest = mostDigits < 3 ? mostDigits : 3;
    const std::uint32_t digits = 1 + random.below(random.chance(50) ? shortest : mostDigits);
    const bool zeros = random.chance(5);
    for (std::uint32_t i = 0; i < digits; ++i) {
        text.add(zeros && i + 1 < digits ? '0' : static_cast<char>('0' + random.below(10)));
    }
    if (crlf) {
        text.add('\r');
    }
    text.add('\n');
}

// A text of one of six kinds: plain LF lines, plain CR LF lines (neither with
// signs, as the converter's common windows), LF and CR LF mixed with signs,
// LF lines with signs, the mixed ones with a line now and then that is not
// plain, and bytes of any kind. About a third end in a cut line.
void makeText(Random& random, Text& text) {
    text.size = 0;
    const std::uint32_t kind = random.below(6);
    const std::size_t length = random.chance(10) ? 200 + random.below(kLongestText - 200) : random.below(400);
    if (kind == 5) {  // any bytes of the kinds the converter tells apart
        static const char kAlphabet[] = "0123456789-\r\n\n\n +x";
        while (text.size < length) {
            text.add(random.chance(1) ? static_cast<char>(random.below(256))
                                      : kAlphabet[random.below(sizeof kAlphabet - 1)]);
        }
        return;
    }
    const bool crlf = kind == 1;
    const bool mixedEnds = kind == 2 || kind == 4;
    const std::uint32_t signChance = kind == 0 || kind == 1 ? 0 : 30;
    const std::uint32_t oddChance = kind == 4 ? 4 : 0;
    // Lines of one or two digits fill a window with up to 32 of them.
    const std::uint32_t mostDigits = random.chance(30) ? 1 + random.below(2) : 8;
    while (text.size < length) {
        if (random.chance(oddChance)) {
            addOddLine(random, text);
        } else {
            addPlainLine(random, text, mixedEnds ? random.chance(50) : crlf, signChance, mostDigits);
        }
    }
    if (random.chance(30) && text.size > 0) {
        text.size -= 1 + random.below(text.size < 12 ? static_cast<std::uint32_t>(text.size) : 12u);
    }
}

// ---- the checks ---------------------------------------------------------

constexpr std::size_t kMostLines = kLongestText / 2 + 2;

// The run of plain lines from `position`, one byte at a time.
struct Reference {
    float values[kMostLines] = {};
    std::size_t ends[kMostLines] = {};  // offsets just after each line
    std::size_t count = 0;
};

void readReference(const char* begin, const char* end, std::size_t most, Reference& lines) {
    lines.count = 0;
    const char* position = begin;
    while (lines.count < most) {
        const char* p = position;
        const bool negative = p != end && *p == '-';
        if (negative) {
            ++p;
        }
        std::int32_t magnitude = 0;
        int digits = 0;
        for (; p != end && *p >= '0' && *p <= '9' && digits <= 8; ++p, ++digits) {
            magnitude = magnitude * 10 + (*p - '0');
        }
        if (digits < 1 || digits > 8) {
            return;
        }
        if (p != end && *p == '\r') {
            ++p;
        }
        if (p == end || *p != '\n') {
            return;
        }
        position = p + 1;
        lines.values[lines.count] = static_cast<float>(negative ? -magnitude : magnitude);
        lines.ends[lines.count] = static_cast<std::size_t>(position - begin);
        ++lines.count;
    }
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr std::uint32_t kUnwritten = 0x7FC0DEADu;  // a NaN no converter makes
constexpr std::size_t kSlack = 32;                 // values checked unwritten past the run
float got[kMostLines + kSlack];
Reference reference;
Text text;

struct Totals {
    std::uint64_t texts = 0, runs = 0, lines = 0, failed = 0;
    std::uint64_t failedTexts = 0;
    std::uint64_t lastFailedText = 0;  // counting from 1
};

void putBytes(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            putText("\\n");
        } else if (c == '\r') {
            putText("\\r");
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            putChar(static_cast<char>(c));
        } else {
            putText("\\x");
            putChar("0123456789abcdef"[c >> 4]);
            putChar("0123456789abcdef"[c & 15]);
        }
    }
}

constexpr const char* kValueDiffers = "value of line";

// One converter call: its bytes, `most`, and where the bytes lie.
struct Run {
    const char* begin;
    std::size_t size;
    std::size_t most;
    const char* placement;
};

// A value as its bits, and as the integer it holds.
void putValue(float value) {
    const std::uint32_t bits = bitsOf(value);
    putHex(bits);
    if (bits != kUnwritten) {
        putText(" (");
        const auto integer = static_cast<std::int64_t>(value);
        if (integer < 0) {
            putChar('-');
        }
        putNumber(static_cast<std::uint64_t>(integer < 0 ? -integer : integer));
        putText(")");
    }
}

// The first failure of each of the first ten texts that fail, in full: the
// converter, what differed, and the run.
void reportFailure(Totals& totals, const char* who, const char* what, std::size_t at, const Run& run) {
    ++totals.failed;
    if (totals.lastFailedText == totals.texts) {
        return;
    }
    totals.lastFailedText = totals.texts;
    if (++totals.failedTexts > 10) {
        return;
    }
    putText("FAIL ");
    putText(who);
    putText(": ");
    putText(what);
    putText(" ");
    putNumber(at);
    if (what == kValueDiffers) {
        putText(" is ");
        putValue(got[at]);
        putText(", not ");
        putValue(reference.values[at]);
    }
    putText(" (");
    putText(run.placement);
    putText(", most ");
    putNumber(run.most);
    putText(", ");
    putNumber(run.size);
    putText(" bytes \"");
    putBytes(run.begin, run.size);
    putText("\")\n");
}

// Compares one converter's run with the reference; `reach`: a line that
// starts that many bytes or more before the end must be converted (0: the
// whole run). Returns false on the first difference, which it reports.
bool checkConverter(PlainLinesConverter convert, const char* who, std::size_t reach, const Run& run,
                    Totals& totals) {
    const std::size_t room = (run.most < run.size / 2 + 1 ? run.most : run.size / 2 + 1) + kSlack;
    for (std::size_t i = 0; i < room; ++i) {
        __builtin_memcpy(&got[i], &kUnwritten, sizeof kUnwritten);
    }
    const PlainLines result = convert(run.begin, run.begin + run.size, run.most, got);
    std::size_t bound = 0;
    for (std::size_t line = 0; line < reference.count; ++line) {
        const std::size_t start = line == 0 ? 0 : reference.ends[line - 1];
        if (reach == 0 || run.size - start >= reach) {
            bound = line + 1;
        }
    }
    if (result.count > reference.count || result.count < bound) {
        reportFailure(totals, who, "line count", result.count, run);
        return false;
    }
    const std::size_t stop = result.count == 0 ? 0 : reference.ends[result.count - 1];
    if (result.stop != run.begin + stop) {
        reportFailure(totals, who, "stop at byte", static_cast<std::size_t>(result.stop - run.begin), run);
        return false;
    }
    for (std::size_t i = 0; i < result.count; ++i) {
        if (bitsOf(got[i]) != bitsOf(reference.values[i])) {
            reportFailure(totals, who, kValueDiffers, i, run);
            return false;
        }
    }
    for (std::size_t i = result.count; i < room; ++i) {
        if (bitsOf(got[i]) != kUnwritten) {
            reportFailure(totals, who, "wrote past the run, value", i, run);
            return false;
        }
    }
    return true;
}

// The scalar converter reads each line with the bytes of the longest plain
// line ("-", 8 digits, CR LF), so it takes every line starting that far
// before the end.
constexpr std::size_t kScalarReach = 11;

void checkRun(const Run& run, Totals& totals) {
    readReference(run.begin, run.begin + run.size, run.most, reference);
    ++totals.runs;
    totals.lines += reference.count;
    checkConverter(&convertPlainLines<InstructionSet::Avx512>, "AVX-512", 0, run, totals) &&
        checkConverter(&convertPlainLines<InstructionSet::Scalar>, "scalar", kScalarReach, run, totals);
}

// The text cut at every length from 72 bytes before its end on, each cut
// placed just after the first guard page and just before the second.
void checkText(const Text& text, std::size_t most, char* room, Totals& totals) {
    ++totals.texts;
    const std::size_t firstCut = text.size > 72 ? text.size - 72 : 0;
    for (std::size_t size = firstCut; size <= text.size; ++size) {
        char* atEnd = room + kRoomBytes - size;
        __builtin_memcpy(room, text.bytes, size);
        checkRun(Run{room, size, most, "after a guard page"}, totals);
        __builtin_memcpy(atEnd, text.bytes, size);
        checkRun(Run{atEnd, size, most, "before a guard page"}, totals);
    }
}

std::size_t chooseMost(Random& random) {
    if (random.chance(75)) {
        return ~std::size_t{0};
    }
    return random.below(70);
}

}  // namespace

extern "C" void harnessFault(const std::uint64_t* frame) {
    std::uint64_t faultAddress;
    __asm__ volatile("mov %%cr2, %0" : "=r"(faultAddress));
    putText("\nFAULT vector ");
    putNumber(frame[0]);
    putText(" error ");
    putHex(frame[1]);
    putText(" at ");
    putHex(frame[2]);
    putText(" address ");
    putHex(faultAddress);
    putText("\nbochs avx512: 0 passed, 1 failed\n");
    shutDown();
}

extern "C" void harnessMain() {
    installFaultHandlers();
    putText("bochs avx512: processor \"");
    putBrand();
    putText("\"\n");
    if (!hasTheConverterSets() || !enableVectorState()) {
        putText("bochs avx512: 0 passed, 1 failed\n");
        shutDown();
    }
    char* room = makeGuardedRoom();
    Totals totals;
    Random random(LOADKVF_BOCHS_SEED);
    for (int round = 0; round < LOADKVF_BOCHS_TEXTS; ++round) {
        makeText(random, text);
        checkText(text, chooseMost(random), room, totals);
        if ((round + 1) % 1000 == 0) {
            putText("  ");
            putNumber(round + 1);
            putText(" texts\n");
        }
    }
    putText("bochs avx512: ");
    putNumber(totals.texts);
    putText(" texts, ");
    putNumber(totals.runs);
    putText(" runs, ");
    putNumber(totals.lines);
    putText(" lines; ");
    putNumber(totals.failedTexts);
    putText(" texts failed\n");
    putText("bochs avx512: ");
    putNumber(totals.runs - totals.failed);
    putText(" passed, ");
    putNumber(totals.failed);
    putText(" failed\n");
    shutDown();
}
