// Runs a libFuzzer target where libFuzzer's runtime is missing (the 64-bit
// ARM build, run under qemu-aarch64): random inputs, without coverage
// guidance, made from the seed files and a dictionary by libFuzzer's kinds
// of mutation (bytes changed, inserted, erased, repeated; dictionary
// pieces; splices of two inputs), and from runs of random value lines, whose
// line breaks fall at every place of the converters' windows.
//
//   random_inputs_driver [-runs=N] [-seconds=S] [-seed=N] [-dict=FILE] [-max_len=N] SEED_FILE_OR_FOLDER...
//
// The target aborts on a finding and prints its input; the driver prints
// the runs made and the inputs' seed at the end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Feeds made-up inputs one after another to the two linked entry points below, in place of
// libFuzzer's own loop. Options and seed files are read first, then one Mutator builds each input
// from a seed or from fresh value lines, changes it a few times and hands it over. Its single
// random generator makes the whole sequence depend on the seed number, the seeds' order, the
// dictionary and the length limit, so a repeat run needs the same ones. A finding ends the process
// inside the target, so the loop looks at no result.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Options {
    // Wins over `seconds` when both are given: with a count set, main never asks the clock.
    unsigned long long runs = 0;  // 0: until `seconds` have passed
    double seconds = 0;
    std::uint32_t seed = 1;
    std::size_t maxLength = 2048;
    std::string dictionary;
    std::vector<std::string> seedPlaces;
};

// Matches by prefix, so the name must include its "=": "-runs=50" against "-runs=" leaves "50" in
// value. On a mismatch value is untouched.
bool takeOption(const char* argument, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0) {
        return false;
    }
    value = argument + length;
    return true;
}

Options optionsOf(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (takeOption(argv[i], "-runs=", value)) {
            options.runs = std::strtoull(value.c_str(), nullptr, 10);
        } else if (takeOption(argv[i], "-seconds=", value)) {
            options.seconds = std::strtod(value.c_str(), nullptr);
        } else if (takeOption(argv[i], "-seed=", value)) {
            options.seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (takeOption(argv[i], "-max_len=", value)) {
            options.maxLength = std::strtoull(value.c_str(), nullptr, 10);
        } else if (takeOption(argv[i], "-dict=", value)) {
            options.dictionary = value;
        } else {
            // Anything unmatched counts as a seed place, a misspelt option too; seedInputs passes
            // over what is neither a folder nor a regular file.
            options.seedPlaces.emplace_back(argv[i]);
        }
    }
    // Without a bound from either option the loop in main would end before its first run.
    if (options.runs == 0 && options.seconds <= 0) {
        options.runs = 10000;
    }
    return options;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folders are read one level deep. Their entries come in an order the standard leaves open, and
// the mutator picks seeds by index, so the same files listed in another order give other inputs
// for the same seed number.
std::vector<std::string> seedInputs(const std::vector<std::string>& places) {
    std::vector<std::string> inputs;
    for (const std::string& place : places) {
        if (std::filesystem::is_directory(place)) {
            for (const auto& entry : std::filesystem::directory_iterator(place)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(contentsOf(entry.path()));
                }
            }
        } else if (std::filesystem::is_regular_file(place)) {
            inputs.push_back(contentsOf(place));
        }
    }
    return inputs;
}

// Expects a hex digit and checks nothing. Setting bit 0x20 turns a capital into its small letter:
// 'F' becomes 'f', which gives 15.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    return (digit | 0x20) - 'a' + 10;
}

// The quoted pieces of a libFuzzer dictionary ("..." with \xNN and \\ escapes).
std::vector<std::string> dictionaryPieces(const std::string& file) {
    std::vector<std::string> pieces;
    if (file.empty()) {
        return pieces;
    }
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // First and last quote of the line, so a name before the piece is dropped and an escaped
        // quote within it does not end it. A lone quote makes close equal open, and the line is
        // skipped.
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) {
            continue;
        }
        std::string piece;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 3 < close + 1 && line[i + 1] == 'x') {
                piece += static_cast<char>(hexValue(line[i + 2]) * 16 + hexValue(line[i + 3]));
                // The loop's own step passes the fourth character: \x0A is taken whole and adds
                // the one byte 10.
                i += 3;
            } else if (line[i] == '\\' && i + 1 < close) {
                piece += line[++i];
            } else {
                piece += line[i];
            }
        }
        pieces.push_back(piece);
    }
    return pieces;
}

// One random value line: plain, wide, or of another form the general
// reading takes.
std::string randomLine(std::mt19937& random) {
    static const char* const odd[] = {"",  " ", "\t", "+", "-", "-0", "+0", "00000000012", " 5", "5 ", "\r", "x", "5\r"};
    std::string line;
    const unsigned kind = random() % 16;
    if (kind < 12) {
        // Half of all lines have 1 to 8 digits, a quarter 1 to 11, and the last quarter comes from
        // the odd forms.
        const unsigned digits = 1 + random() % (kind < 8 ? 8 : 11);
        line = random() % 4 == 0 ? (random() % 2 == 0 ? "-" : "+") : "";
        for (unsigned k = 0; k < digits; ++k) {
            line += static_cast<char>('0' + random() % 10);
        }
    } else {
        line = odd[random() % (sizeof odd / sizeof odd[0])];
    }
    return line + (random() % 3 == 0 ? "\r\n" : "\n");
}

class Mutator {
public:
    Mutator(std::uint32_t seed, std::vector<std::string> seeds, std::vector<std::string> pieces, std::size_t maxLength)
        : random_(seed), seeds_(std::move(seeds)), pieces_(std::move(pieces)), maxLength_(maxLength) {}

    std::string next() {
        std::string input;
        if (seeds_.empty() || random_() % 2 == 0) {
            input = linesInput();
        } else {
            input = seeds_[random_() % seeds_.size()];
        }
        // Zero to five changes; with zero a seed goes to the target as it is.
        const unsigned mutations = random_() % 6;
        for (unsigned k = 0; k < mutations; ++k) {
            mutate(input);
        }
        // The cut comes before the byte put in front below, so an input can reach maxLength_ + 1
        // bytes.
        if (input.size() > maxLength_) {
            input.resize(maxLength_);
        }
        if (input.empty() || random_() % 8 == 0) {
            input.insert(input.begin(), static_cast<char>(random_() % 256));  // the most lines to take
        }
        return input;
    }

private:
    // A first byte (the most lines to take: none with 128 and above), then
    // value lines, most of them of one kind, so that long runs form.
    std::string linesInput() {
        std::string input(1, static_cast<char>(random_() % 4 == 0 ? random_() % 128 : 128 + random_() % 128));
        // The last line may run past this length; next() cuts what exceeds the limit.
        const std::size_t length = random_() % maxLength_;
        const bool crlf = random_() % 2 == 0;
        const unsigned oddness = random_() % 5;  // 0: plain lines alone
        while (input.size() < length) {
            // An oddness of 1 to 4 makes one line in 4, 8, 12 or 16 a random one; the others run
            // from -100000 to 99999 with one line ending for the whole input.
            if (oddness != 0 && random_() % (4 * oddness) == 0) {
                input += randomLine(random_);
            } else {
                input += std::to_string(static_cast<int>(random_() % 200000) - 100000);
                input += crlf ? "\r\n" : "\n";
            }
        }
        return input;
    }

    // The end counts as a place, since inserting there is valid; changes that need an existing
    // byte therefore test at < input.size() first.
    std::size_t place(const std::string& input) { return input.empty() ? 0 : random_() % (input.size() + 1); }

    void mutate(std::string& input) {
        // '/' and ':' are the neighbours of '0' and '9' in ASCII, where a digit test's limits
        // show. The draws use sizeof less one to leave out the closing null.
        static const char kBytes[] = "0123456789\n\r-+ \t\v\f/:x";
        const std::size_t at = place(input);
        switch (random_() % 8) {
            case 0:
                if (at < input.size()) {
                    input[at] = kBytes[random_() % (sizeof kBytes - 1)];
                }
                break;
            case 1:
                if (at < input.size()) {
                    input[at] = static_cast<char>(random_() % 256);
                }
                break;
            case 2:
                input.insert(at, 1, kBytes[random_() % (sizeof kBytes - 1)]);
                break;
            case 3:
                if (!pieces_.empty()) {
                    input.insert(at, pieces_[random_() % pieces_.size()]);
                }
                break;
            case 4:
                if (at < input.size()) {
                    input.erase(at, 1 + random_() % 16);
                }
                break;
            case 5:
                if (at < input.size()) {
                    // substr makes a copy first, so the string is not inserted from its own moving
                    // storage. Up to 64 bytes are doubled in place.
                    input.insert(at, input.substr(at, 1 + random_() % 64));
                }
                break;
            case 6:
                input.insert(at, randomLine(random_));
                break;
            default:
                if (!seeds_.empty()) {
                    const std::string& other = seeds_[random_() % seeds_.size()];
                    const std::size_t from = place(other);
                    // Keeps the input up to `at` and replaces the rest with at most 511 bytes of a
                    // seed.
                    input = input.substr(0, at) + other.substr(from, random_() % 512);
                }
                break;
        }
    }

    // Shared by every choice, so one draw added or removed changes all later inputs of a given
    // seed.
    std::mt19937 random_;
    std::vector<std::string> seeds_;
    std::vector<std::string> pieces_;
    std::size_t maxLength_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = optionsOf(argc, argv);
    // Called once before any input, as libFuzzer does; the options are already read, so changes it
    // makes to argv do not reach them.
    LLVMFuzzerInitialize(&argc, &argv);
    Mutator mutator(options.seed, seedInputs(options.seedPlaces), dictionaryPieces(options.dictionary),
                    options.maxLength);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    unsigned long long runs = 0;
    // Time is looked at between runs alone, so a slow input can carry the run past `seconds`.
    while (options.runs != 0 ? runs < options.runs : elapsed() < options.seconds) {
        const std::string input = mutator.next();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        ++runs;
    }
    // Reached only when no run ended the process, which is what "nothing found" rests on.
    std::printf("random inputs driver: %llu runs in %.0f s, seed %u, nothing found\n", runs, elapsed(), options.seed);
    return 0;
}
