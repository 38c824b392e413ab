// One table of files and what loadkvf gives for each, written once and
// checked three ways: against the plain model, against the reader alone and
// against mexFunction through the test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/testhost/test_host.h"
#include "tests/support/differential_check.h"
#include "tests/support/kvf_model.h"
#include "tests/support/test_files.h"

namespace {

using kvfmodel::Matrix;
using kvfmodel::Outcome;

Matrix matrix(std::size_t rows, std::size_t columns, std::vector<double> columnMajor) {
    return Matrix{true, rows, columns, std::move(columnMajor)};
}

Outcome filled(std::vector<std::string> cells, Matrix image, Matrix raw = matrix(0, 0, {})) {
    Outcome outcome;
    outcome.hasComment = true;
    outcome.commentCells = std::move(cells);
    outcome.image = std::move(image);
    outcome.raw = std::move(raw);
    return outcome;
}

Outcome nothingFilled(std::string printed = "") {
    Outcome outcome;
    outcome.printed = std::move(printed);
    return outcome;
}

Outcome failed(std::string identifier) {
    Outcome outcome;
    outcome.errorIdentifier = std::move(identifier);
    return outcome;
}

struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
};

std::vector<Case> cases() {
    // 1023 characters make the first piece; the rest is a comment of its own.
    const std::string longComment = "#" + std::string(1022, 'c') + "#rest\n";
    const std::string first = "P2\n#c\n3 2\n1\n2\n3\n4\n5\n6\n";
    const Matrix image = matrix(2, 3, {1, 4, 2, 5, 3, 6});
    return {
        {"rows and columns", "P2\n#x\n#\n3 2\n1\n2\n3\n4\n5\n6\n", filled({"x\n", "\n"}, image)},
        {"crlf, atoi rules", "P2\r\n# c\r\n4 1 255\r\n12 34\r\n3.9\r\n-5\r\nabc\r\n",
         filled({" c\n"}, matrix(1, 4, {12, 3, -5, 0}))},
        // Where a zero-filled matrix would hide an element left unwritten.
        {"every value reads as 0", "P2\n#c\n4 2\n0\n-0\n00000000\nabc\n\n-\n+0\n 0\n",
         filled({"c\n"}, matrix(2, 4, {0, 0, 0, 0, 0, 0, 0, 0}))},
        {"float rounding and saturation", "P2\n#\n3 1\n16777217\n99999999999\n-99999999999\n",
         filled({"\n"}, matrix(1, 3, {16777216, 2147483648.0, -2147483648.0}))},
        {"long comment in pieces", "P2\n" + longComment + "1 1\n9\n",
         filled({std::string(1022, 'c'), "rest\n"}, matrix(1, 1, {9}))},
        {"second block, same size", first + "P2\n3 2\n9\n8\n7\n6\n5\n4\n",
         filled({"c\n"}, image, matrix(2, 3, {9, 6, 8, 5, 7, 4}))},
        {"second block, smaller", first + "P2\n2 1\n9\n8\n", filled({"c\n"}, image, matrix(1, 2, {9, 8}))},
        {"second block, larger", first + "P2\n2 4\n1\n2\n3\n4\n5\n6\n7\n8\n",
         filled({"c\n"}, image, matrix(4, 2, {1, 3, 5, 7, 2, 4, 6, 8}))},
        {"second block of 0 by 0", first + "P2\n0 0\n", filled({"c\n"}, image, matrix(0, 0, {}))},
        {"second block of 0 by 5", first + "P2\n0 5\n", filled({"c\n"}, image, matrix(5, 0, {}))},
        {"no comments", "P2\n3 2\n1\n2\n3\n4\n5\n6\n", nothingFilled()},
        {"no values", "P2\n#c\n0 0\n", nothingFilled()},
        {"one integer: width only", "P2\n#c\n3\n", nothingFilled()},
        {"no image values, a second block", "P2\n#c\n0 0\nP2\n1 1\n5\n", nothingFilled()},
        {"ends in its comments", "P2\n#c\n#d\n", nothingFilled()},
        {"empty file", "", nothingFilled("Not a valid KVF file\n")},
        {"blank before P2", " P2\n#\n1 1\n1\n", nothingFilled("Not a valid KVF file\n")},
        {"P5", "P5\n#c\n1 1\n3\n", nothingFilled("Not a valid KVF file\n")},
        {"truncated block", "P2\n#\n2 2\n1\n", failed("Ombrix:loadkvf:truncatedFile")},
        {"truncated after a second P2", "P2\n#c\n1 1\n1\nP2\n", failed("Ombrix:loadkvf:truncatedFile")},
        {"a size far beyond the file", "P2\n#c\n40000 40000\n1\n2\n", failed("Ombrix:loadkvf:truncatedFile")},
        {"negative size", "P2\n#\n-2 -3\n", failed("Ombrix:loadkvf:invalidSize")},
        {"product beyond 32 bits", "P2\n#\n65536 65536\n", failed("Ombrix:loadkvf:invalidSize")},
        {"negative size in block 2", "P2\n#c\n1 1\n5\nP2\n3 -4\n", failed("Ombrix:loadkvf:invalidSize")},
    };
}

std::vector<double> columnMajorOf(const std::vector<float>& rowMajor, std::size_t rows, std::size_t columns) {
    std::vector<double> values(rowMajor.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k / columns + (k % columns) * rows] = rowMajor[k];
    }
    return values;
}

TEST(CaseTable, ModelGivesTheExpectedOutcome) {
    for (const Case& c : cases()) {
        EXPECT_EQ(differenceBetween(kvfmodel::loadKvfBytes(c.bytes), c.expected), "") << c.name;
    }
}

TEST(CaseTable, MexFunctionGivesTheExpectedOutcome) {
    TestFiles files;
    for (const Case& c : cases()) {
        std::string problem;
        const Outcome outcome = outcomeOfLoadkvf(files.write("case.kvf", c.bytes), problem);
        EXPECT_EQ(problem + differenceBetween(outcome, c.expected), "") << c.name;
    }
}

// The host leaves the elements of a block's matrix unset, and the test host
// fills them with a NaN that no value equals; so an element the module
// missed differs from the expected outcome even where the file's value is 0,
// which a zero-filled matrix would hide.
TEST(CaseTable, AnElementLeftUnwrittenDiffersFromTheExpectedOutcome) {
    const Outcome expected = filled({"c\n"}, matrix(2, 3, {0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(differenceBetween(kvfmodel::loadKvfBytes("P2\n#c\n3 2\n0\n0\n0\n0\n0\n0\n"), expected), "");
    testhost::Session session;
    const testhost::SessionScope scope(session);
    for (std::size_t unwritten = 0; unwritten < 6; ++unwritten) {
        SCOPED_TRACE("element " + std::to_string(unwritten) + " left unwritten");
        const mxArray* unset = mxCreateUninitNumericMatrix(2, 3, mxDOUBLE_CLASS, mxREAL);
        const mxArray* zeros = mxCreateDoubleMatrix_700(2, 3, mxREAL);
        for (const mxArray* made : {unset, zeros}) {
            for (std::size_t k = 0; k < 6; ++k) {
                if (k != unwritten) {
                    mxGetPr(made)[k] = expected.image.columnMajor[k];
                }
            }
        }
        Outcome outcome = expected;
        outcome.image.columnMajor = unset->real;
        EXPECT_NE(differenceBetween(outcome, expected).find("field image element " + std::to_string(unwritten) + " "),
                  std::string::npos);
        outcome.image.columnMajor = zeros->real;
        EXPECT_EQ(differenceBetween(outcome, expected), "");
    }
    EXPECT_TRUE(session.misuses.empty());
}

// The reader alone: its failure, and the values of the blocks the result holds.
TEST(CaseTable, ReaderGivesTheExpectedValues) {
    TestFiles files;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const ReaderRun run = runReader(files.write("case.kvf", c.bytes));
        EXPECT_EQ(run.error, c.expected.errorIdentifier);
        EXPECT_EQ(run.outcome == ReadOutcome::NotKvfFile, !c.expected.printed.empty());
        if (c.expected.image.isSet) {
            EXPECT_EQ(columnMajorOf(run.image, c.expected.image.rows, c.expected.image.columns),
                      c.expected.image.columnMajor);
            std::vector<std::string> cells;
            for (const std::string& comment : run.comments) {
                cells.push_back(comment.substr(1));
            }
            EXPECT_EQ(cells, c.expected.commentCells);
        }
        if (c.expected.raw.isSet && run.rawOffered) {
            EXPECT_EQ(columnMajorOf(run.raw, c.expected.raw.rows, c.expected.raw.columns), c.expected.raw.columnMajor);
        }
    }
}

}  // namespace
