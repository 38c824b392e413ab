#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "gateway/failure_text.h"
#include "gateway/host_failure.h"
#include "hosts/testhost/test_host.h"
#include "tests/support/test_files.h"

namespace {

using testhost::columns;
using testhost::elementCount;
using testhost::field;
using testhost::rows;

class GatewayTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(session.misuses.empty()) << session.misuses.front(); }

    const mxArray* text(const std::string& utf8) {
        testhost::SessionScope scope(session);
        return mxCreateString(utf8.c_str());
    }
    const mxArray* number() {
        testhost::SessionScope scope(session);
        return mxCreateDoubleMatrix_700(1, 1, mxREAL);
    }

    // loadkvf(path) with one output; checks that nothing made was left unowned.
    const mxArray* load(const std::string& path, int nlhs = 1) {
        const testhost::CallResult result = testhost::callMexFunction(session, nlhs, {text(path)});
        EXPECT_EQ(result.unownedArrays, 0u);
        return result.output;
    }
    const mxArray* loadBytes(const std::string& bytes) { return load(files.write("image.kvf", bytes)); }

    // The host error that loadkvf(input) raises.
    testhost::MexError failure(const mxArray* input) {
        try {
            testhost::callMexFunction(session, 1, {input});
        } catch (const testhost::MexError& error) {
            EXPECT_EQ(session.unownedAfterLastCall, 0u) << "arrays left without an owner by the error";
            return error;
        }
        return testhost::MexError("no error", "");
    }
    testhost::MexError failure(const std::string& path) { return failure(text(path)); }

    testhost::Session session;
    TestFiles files;
};

bool isEmptyField(const mxArray* value) { return value == nullptr || elementCount(value) == 0; }

void expectAllFieldsEmpty(const mxArray* result) {
    ASSERT_NE(result, nullptr);
    for (const char* name : {"image", "raw", "comment"}) {
        EXPECT_TRUE(isEmptyField(field(result, name))) << name;
    }
}

// Element (r, c) of a host matrix, which holds its data column after column.
double at(const mxArray* matrix, std::size_t r, std::size_t c) { return matrix->real[r + c * rows(matrix)]; }

TEST_F(GatewayTest, ArgumentErrorsInTheirOrder) {
    struct Case {
        int nlhs;
        std::vector<const mxArray*> inputs;
        std::string identifier;
        std::string message;
    };
    const mxArray* name = text(files.pathOf("x.kvf"));
    const std::vector<Case> cases = {
        {1, {}, "Ombrix:transform:invalidNumInputs", "One input required."},
        {3, {}, "Ombrix:transform:invalidNumInputs", "One input required."},
        {0, {name, name}, "Ombrix:transform:invalidNumInputs", "One input required."},
        {2, {name}, "MATLAB:transform:maxlhs", "Too many output arguments."},
        {2, {number()}, "MATLAB:transform:maxlhs", "Too many output arguments."},
        {1, {number()}, "Ombrix:transform:invalidInput", "String is required."},
        {0, {number()}, "Ombrix:transform:invalidInput", "String is required."},
    };
    for (const Case& c : cases) {
        try {
            testhost::callMexFunction(session, c.nlhs, c.inputs);
            ADD_FAILURE() << "no error for " << c.identifier;
        } catch (const testhost::MexError& error) {
            EXPECT_EQ(error.identifier, c.identifier);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Each failure of the reader, the gateway and the writer has a row of its
// own in the one table (a kind without one would take Unexpected's): under
// each function that raises it an identifier of that function's (but for
// loadkvf's argument errors, which keep their old ones, and writekvf's
// counts of inputs and outputs, in the host's words), and its own pair of
// identifier and message.
TEST(FailureTableTest, EveryFailureHasItsOwnMessageAndItsFunctionsIdentifier) {
    std::set<std::pair<std::string, std::string>> failures;
    std::size_t kinds = 0;
    for (int kind = 0; kind <= static_cast<int>(ReadFailureKind::Unexpected); ++kind, ++kinds) {
        ReadFailure failure = failureOf(static_cast<ReadFailureKind>(kind), 1);
        copyText(failure.detail, "a detail", 8);
        EXPECT_TRUE(startsWith(identifierOf(EntryPoint::Loadkvf, failure), "Ombrix:loadkvf:")) << kind;
        EXPECT_TRUE(startsWith(identifierOf(EntryPoint::Kvfinfo, failure), "Ombrix:kvfinfo:")) << kind;
        failures.emplace(identifierOf(EntryPoint::Loadkvf, failure), messageOf(EntryPoint::Loadkvf, failure, "x.kvf"));
    }
    CallFacts facts;
    facts.argument = "image";
    facts.number = 2;
    for (int kind = 0; kind <= static_cast<int>(CallFailure::InputsOutOfMemory); ++kind, ++kinds) {
        const auto failure = static_cast<CallFailure>(kind);
        const bool ofWritekvf = failure > CallFailure::NotKvfFile;
        const EntryPoint entry = ofWritekvf ? EntryPoint::Writekvf : EntryPoint::Kvfinfo;
        const std::string identifier = identifierOf(entry, failure);
        const bool inHostsWords = failure == CallFailure::TooManyInputs;
        EXPECT_TRUE(inHostsWords || startsWith(identifier, ofWritekvf ? "Ombrix:writekvf:" : "Ombrix:kvfinfo:"))
            << kind << " " << identifier;
        failures.emplace(identifier, messageOf(entry, failure, "x.kvf", facts));
    }
    for (int kind = 1; kind <= static_cast<int>(WriteFailureKind::OutOfMemory); ++kind, ++kinds) {
        WriteFailure failure;
        failure.kind = static_cast<WriteFailureKind>(kind);
        failure.reason = "a reason";
        failure.folder = "/a";
        EXPECT_TRUE(startsWith(identifierOf(EntryPoint::Writekvf, failure), "Ombrix:writekvf:")) << kind;
        failures.emplace(identifierOf(EntryPoint::Writekvf, failure),
                         messageOf(EntryPoint::Writekvf, failure, "x.kvf"));
    }
    EXPECT_EQ(failures.size(), kinds);
    EXPECT_STREQ(identifierOf(EntryPoint::Loadkvf, CallFailure::FileNameTooLong), "Ombrix:loadkvf:invalidFileName");
    EXPECT_EQ(messageOf(EntryPoint::Writekvf, CallFailure::ValuesInThreePlanes, "", facts),
              "image has 3 planes, as an RGB image has: a KVF file holds one channel. Write one plane "
              "(image(:, :, 1)) or a gray image (rgb2gray).");
}

TEST_F(GatewayTest, ImageIsHeightRowsByWidthColumnsAndCommentsLoseTheirHash) {
    const mxArray* result = loadBytes("P2\n#x\n#\n3 2\n1\n2\n3\n4\n5\n6\n");
    ASSERT_EQ(result->fieldNames, (std::vector<std::string>{"image", "raw", "comment"}));
    EXPECT_EQ(result->dims, (std::vector<std::size_t>{1, 1}));

    const mxArray* comment = field(result, "comment");
    ASSERT_EQ(comment->arrayClass, ArrayClass::Cell);
    ASSERT_EQ(comment->dims, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(testhost::utf8Text(comment->cells[0]), "x\n");
    EXPECT_EQ(testhost::utf8Text(comment->cells[1]), "\n");

    const mxArray* image = field(result, "image");
    ASSERT_EQ(rows(image), 2u);
    ASSERT_EQ(columns(image), 3u);
    EXPECT_EQ(image->real, (std::vector<double>{1, 4, 2, 5, 3, 6}));  // column after column
    EXPECT_TRUE(isEmptyField(field(result, "raw")));
    EXPECT_EQ(session.printed, "");
}

TEST_F(GatewayTest, LargeImageLaidOutRowByRow) {
    // More than one tile of the copy each way and not a multiple of it; the
    // larger is laid out in column bands on several threads.
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {{70, 45}, {1031, 1029}};
    for (const auto& [width, height] : sizes) {
        std::string file = "P2\n#big\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
        for (std::size_t k = 0; k < width * height; ++k) {
            file += std::to_string(k % 100003) + "\n";
        }
        const mxArray* image = field(loadBytes(file), "image");
        ASSERT_EQ(rows(image), height);
        ASSERT_EQ(columns(image), width);
        for (std::size_t r = 0; r < height; ++r) {
            for (std::size_t c = 0; c < width; ++c) {
                ASSERT_EQ(at(image, r, c), static_cast<double>((r * width + c) % 100003)) << r << "," << c;
            }
        }
    }
}

TEST_F(GatewayTest, UnreadableOrInvalidFileGivesEmptyStruct) {
    expectAllFieldsEmpty(load(files.pathOf("missing.kvf")));
    expectAllFieldsEmpty(load(files.folder()));
    expectAllFieldsEmpty(load(""));
    EXPECT_EQ(session.printed, "");
    expectAllFieldsEmpty(loadBytes("P5\n#c\n1 1\n3\n"));
    EXPECT_EQ(session.printed, "Not a valid KVF file\n");
}

TEST_F(GatewayTest, NoOutputRequestedStillFillsSlotZero) {
    const mxArray* result = load(files.write("a.kvf", "P2\n#c\n1 1\n42\n"), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(field(result, "image")->real, std::vector<double>{42});
}

TEST_F(GatewayTest, FileErrorsBecomeHostErrorsNamingTheFile) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string identifier;
    };
    // A name with format directives: the message must carry it as text.
    const std::vector<Case> cases = {
        {"cut %s%n%d.kvf", "P2\n#c\n2 2\n1\n", "Ombrix:loadkvf:truncatedFile"},
        {"size %s%n.kvf", "P2\n#c\n-2 2\n", "Ombrix:loadkvf:invalidSize"},
        {"second.kvf", "P2\n#c\n1 1\n1\nP2\n", "Ombrix:loadkvf:truncatedFile"},
    };
    for (const Case& c : cases) {
        const std::string path = files.write(c.name, c.bytes);
        const testhost::MexError error = failure(path);
        EXPECT_EQ(error.identifier, c.identifier) << c.name;
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

TEST_F(GatewayTest, LongAndNonAsciiNamesArriveWhole) {
    std::string longName;
    while (longName.size() < 1100) {
        longName += std::string(200, 'd') + "/";
    }
    longName += "image.kvf";
    for (const std::string& name : {longName, std::string("bild \xC3\xBC \xE7\x94\xBB\xE5\x83\x8F \xF0\x9F\x93\xB7.kvf")}) {
        const std::string path = files.write(name, "P2\n#c\n1 1\n7\n");
        EXPECT_EQ(field(load(path), "image")->real, std::vector<double>{7}) << name;
    }
}

// However long the name, a message ends with its reason; a long name keeps
// its start and its file part. The folders stay below the system's limits.
TEST_F(GatewayTest, MessagesNamingALongFileKeepTheirReason) {
    // A path of 4080 characters, just below the system's 4096, and longer
    // than a 4096-byte message could hold with its reason.
    const std::string fileName = "cut-" + std::string(150, 'f') + ".kvf";
    std::string folder;
    const std::size_t wanted = 4080 - files.folder().size() - 1 - fileName.size();
    while (folder.size() + 201 < wanted) {
        folder += std::string(200, 'd') + "/";
    }
    folder += std::string(wanted - folder.size() - 1, 'e') + "/";
    const std::string path = files.write(folder + fileName, "P2\n#c\n3 2\n1\n2\n3\n4\n");
    ASSERT_EQ(path.size(), 4080u);
    const std::string message = failure(path).what();
    const std::string reason = "\" ends early: block 1 holds 4 of 6 values.";
    ASSERT_GE(message.size(), reason.size());
    EXPECT_EQ(message.substr(message.size() - reason.size()), reason);
    EXPECT_EQ(message.rfind("The file \"" + path.substr(0, 100), 0), 0u) << message;
    EXPECT_NE(message.find(".../" + fileName + "\""), std::string::npos) << message;
    EXPECT_LT(message.size(), 1200u);
}

// The name buffer grows with the characters a name has, by the bytes a
// character can take (at most 3 for UTF-8 of a UTF-16 unit here, in the
// tests' locale), not by a fixed worst case.
TEST_F(GatewayTest, NameBufferIsSizedByTheCharactersOfTheName) {
    const std::string path = files.write("sized.kvf", "P2\n#c\n1 1\n7\n");
    EXPECT_EQ(field(load(path), "image")->real, std::vector<double>{7});
    EXPECT_GE(session.lastGetStringBufferLength, static_cast<int>(path.size()) + 1);
    EXPECT_LE(session.lastGetStringBufferLength, static_cast<int>(3 * path.size()) + 1);
}

// The host's memory for the name is given back also when the copy fails,
// for a short name and a long one.
TEST_F(GatewayTest, NameThatDoesNotCopyWholeIsRefused) {
    session.getStringResultOverride = 1;
    for (const std::string& name : {std::string("a.kvf"), std::string(1500, 'n') + ".kvf"}) {
        const testhost::MexError error = failure(files.pathOf(name));
        EXPECT_EQ(error.identifier, "Ombrix:loadkvf:invalidFileName") << name.size();
        EXPECT_EQ(session.hostMemoryLeftByLastCall, 0u) << name.size();
    }
}

// Memory the adapter reports the host cannot give ends the call under the
// module's identifier; an error the host raises itself, or anything else it
// throws, reaches the host as it is.
TEST_F(GatewayTest, HostFailuresInsideTheCallReachTheHost) {
    const std::string path = files.write("a.kvf", "P2\n#c\n1 1\n7\n");
    const mxArray* input = text(path);
    session.createFailure = testhost::CreateFailure::OutOfMemory;
    const testhost::MexError outOfMemory = failure(input);
    EXPECT_EQ(outOfMemory.identifier, "Ombrix:loadkvf:outOfMemory");
    EXPECT_EQ(std::string(outOfMemory.what()), "Out of memory while reading the KVF file \"" + path + "\".");
    session.createFailure = testhost::CreateFailure::HostError;
    const testhost::MexError hostOwn = failure(input);
    EXPECT_EQ(hostOwn.identifier, testhost::kHostOwnErrorIdentifier);
    session.createFailure = testhost::CreateFailure::None;

    // Of a host's own exceptions, one the module could not name and one
    // it throws itself too: neither is caught, at any of the call's arrays.
    struct HostOwnException {};
    std::size_t creations = 0;
    const auto failAt = [&](std::size_t failing, auto exception) {
        creations = 0;
        session.onArrayCreation = [&creations, failing, exception] {
            if (++creations == failing) {
                throw exception;
            }
        };
    };
    for (std::size_t failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE("host exception at array creation " + std::to_string(failing));
        failAt(failing, HostOwnException{});
        EXPECT_THROW(testhost::callMexFunction(session, 1, {input}), HostOwnException);
        failAt(failing, std::bad_alloc{});
        EXPECT_THROW(testhost::callMexFunction(session, 1, {input}), std::bad_alloc);
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    session.onArrayCreation = nullptr;
}

// A file of `values` lines of `value` after one comment: larger than a read
// block, so that the reader opens it again after the host makes the image.
std::string fileOfValues(int value, int width, int height) {
    std::string bytes = "P2\n#c\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (int k = 0; k < width * height; ++k) {
        bytes += std::to_string(value) + "\n";
    }
    return bytes;
}

// A file renamed over the one being read, between the reader's steps, is
// read anew from its start: the result is the new file whole. One that is
// replaced at every step is reported, not read as a mix.
TEST_F(GatewayTest, FileReplacedWhileItIsReadIsReadAnew) {
    const std::string path = files.write("frame.kvf", fileOfValues(1, 2000, 1000));
    const std::string newer = files.write("newer.kvf", fileOfValues(2, 1600, 1000));
    const std::string newest = files.write("newest.kvf", fileOfValues(3, 1000, 1600));
    std::size_t creations = 0;
    session.onArrayCreation = [&] {
        if (++creations == 4) {  // the image: struct, cell and comment made
            std::filesystem::rename(newer, path);
        }
    };
    const mxArray* result = load(path);
    const mxArray* image = field(result, "image");
    ASSERT_EQ(columns(image), 1600u);
    ASSERT_EQ(rows(image), 1000u);
    EXPECT_EQ(image->real.front(), 2.0);
    EXPECT_EQ(image->real.back(), 2.0);

    files.write("newer.kvf", fileOfValues(2, 1600, 1000));
    bool older = false;
    session.onArrayCreation = [&] {
        std::filesystem::copy_file(older ? newest : newer, path + ".next");
        std::filesystem::rename(path + ".next", path);
        older = !older;
    };
    const testhost::MexError error = failure(path);
    session.onArrayCreation = nullptr;
    EXPECT_EQ(error.identifier, "Ombrix:loadkvf:readFailed");
    EXPECT_EQ(std::string(error.what()), "The file \"" + path + "\" changed while it was read.");
}

// A file read whole at the reader's first step needs no file after it: one
// renamed over its name while the host makes the image leaves the result
// the file as it was read. A file larger than the first step's read is
// opened again after the host's calls, finds its name naming another file
// and is read anew: the result is the new file.
TEST_F(GatewayTest, FileReadWholeAtItsFirstStepIsReadAsItWas) {
    struct Case {
        const char* name;
        int width;  // the file's; the one renamed over it is 1000 wide and holds 2s
        int height;
        bool readAsItWas;
    };
    for (const Case& c : {Case{"small", 20, 10, true}, Case{"larger than a read block", 2000, 1000, false}}) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("frame.kvf", fileOfValues(1, c.width, c.height));
        const std::string newer = files.write("newer.kvf", fileOfValues(2, 1000, 3));
        std::size_t creations = 0;
        session.onArrayCreation = [&] {
            if (++creations == 4) {  // the image: struct, cell and comment made
                std::filesystem::rename(newer, path);
            }
        };
        const mxArray* image = field(load(path), "image");
        session.onArrayCreation = nullptr;
        ASSERT_FALSE(std::filesystem::exists(newer)) << "the file was never replaced";
        const std::vector<double> expected = c.readAsItWas
                                                 ? std::vector<double>(std::size_t(c.width) * c.height, 1.0)
                                                 : std::vector<double>(std::size_t(1000) * 3, 2.0);
        EXPECT_EQ(columns(image), c.readAsItWas ? std::size_t(c.width) : 1000u);
        EXPECT_EQ(rows(image), c.readAsItWas ? std::size_t(c.height) : 3u);
        EXPECT_EQ(image->real, expected);
    }
}

// A block's matrix the host cannot make ends the call with what the file
// needs for that block. The arrays are made in this order: the struct, the
// comment cell, its one comment, the image, the second block.
TEST_F(GatewayTest, BlockMatrixTheHostCannotMakeIsReportedWithTheBlocksSize) {
    const std::string path = files.write("two.kvf", "P2\n#c\n3 2\n1\n2\n3\n4\n5\n6\nP2\n1 4\n7\n8\n9\n10\n");
    const mxArray* input = text(path);
    struct Case {
        std::size_t failingCreation;
        std::string need;
    };
    for (const Case& c : {Case{4, "48 bytes for its 2-by-3 image"}, Case{5, "32 bytes for its 4-by-1 second block"}}) {
        std::size_t creations = 0;
        session.onArrayCreation = [&] {
            if (++creations == c.failingCreation) {
                throw HostOutOfMemory();
            }
        };
        const testhost::MexError error = failure(input);
        session.onArrayCreation = nullptr;
        EXPECT_EQ(creations, c.failingCreation);
        EXPECT_EQ(error.identifier, "Ombrix:loadkvf:outOfMemory");
        EXPECT_EQ(std::string(error.what()), "The KVF file \"" + path + "\" needs " + c.need + "; out of memory.");
    }
}

}  // namespace
