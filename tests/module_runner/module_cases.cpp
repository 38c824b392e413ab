/*
 * Writes KVF files, puts them to a loaded module through a host session, and turns what comes back
 * into pass or fail lines. Control runs from runCases through a case to call(), which folds a
 * returned result or a thrown MexError into one plain Call; the case then compares that with the
 * values it wrote. The cases of a run share one session, so call() takes the printed text out of
 * it before the next call. The functions after the cases build larger files, check results against
 * them, and make a chosen host call fail.
 */
#include "tests/module_runner/module_cases.h"

#include <cstdio>

namespace moduletest {

void Runner::check(const std::string& name, bool passed, const std::string& detail) {
    std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    // Flushed at once, so that the line is out even if a later case brings the process down inside
    // the module.
    std::fflush(stdout);
    failures += passed ? 0 : 1;
}

std::string Runner::pathOf(const std::string& utf8Name) const { return folder + separator + utf8Name; }

// A failed write is only noted in the output: the path comes back either way, and the case then
// fails on what it reads there.
std::string Runner::write(const std::string& utf8Name, const std::string& bytes) const {
    const std::string path = pathOf(utf8Name);
    if (!writeFile(path, bytes)) {
        std::printf("     (could not write %s)\n", path.c_str());
    }
    return path;
}

// Only MexError is caught here. Other exceptions pass through, which callFailingHostCall relies on
// to see the host's own error; the printed text then stays in the session.
Call call(const Runner& runner, testhost::Session& session, int nlhs, const std::vector<const mxArray*>& inputs) {
    Call result;
    try {
        const testhost::CallResult r = testhost::callMexFunctionWith(runner.entry, session, nlhs, inputs);
        result.output = r.output;
        result.unowned = r.unownedArrays;
    } catch (const testhost::MexError& error) {
        result.error = error.identifier;
        result.message = error.what();
        // A call that threw returned no CallResult, so the count comes from the session instead.
        result.unowned = session.unownedAfterLastCall;
    }
    result.printed = session.printed;
    // Without this, text printed by one call would be put down to the next, and missingFile and
    // folderAsFile demand that nothing was printed.
    session.printed.clear();
    return result;
}

Call callWithName(const Runner& runner, testhost::Session& session, const std::string& utf8Name) {
    return call(runner, session, 1, {text(session, utf8Name)});
}

const mxArray* text(testhost::Session& session, const std::string& utf8) {
    // mxCreateString takes no session argument; the scope is what ties the new array to this one.
    testhost::SessionScope scope(session);
    return mxCreateString(utf8.c_str());
}

namespace {

// A field that is absent counts as empty, just like one with no elements.
bool emptyField(const mxArray* result, const char* name) {
    const mxArray* value = testhost::field(result, name);
    return value == nullptr || testhost::elementCount(value) == 0;
}

std::string commentText(const Call& call, std::size_t index) {
    const mxArray* cells = fieldOf(call, "comment");
    if (cells == nullptr || index >= cells->cells.size() || cells->cells[index] == nullptr) {
        return "<none>";
    }
    return testhost::utf8Text(cells->cells[index]);
}

Outcome lfFile(Runner& runner, testhost::Session& session) {
    const Call c = callWithName(runner, session, runner.write("lf.kvf", "P2\n#x\n3 2\n1\n2\n3\n4\n5\n6\n"));
    const mxArray* image = fieldOf(c, "image");
    // The size line gives width first, so "3 2" must come back as 2 rows by 3 columns. The values
    // run along the rows: 4 is the fourth value and so opens row 1. hasShape stands before at(),
    // which does not check for null or range.
    return {c.error.empty() && hasShape(image, 2, 3) && at(image, 0, 0) == 1 && at(image, 0, 2) == 3 &&
                at(image, 1, 0) == 4 && at(image, 1, 2) == 6 && commentText(c, 0) == "x\n" && c.unowned == 0,
            c.error};
}

Outcome crlfFileWithBothBlocks(Runner& runner, testhost::Session& session) {
    // The carriage returns must not show up in the comments, while the space after '#' must stay:
    // "# scan" gives " scan\n". The bare '#' still counts as a comment and gives "\n". The second
    // block, "1 3", becomes 3 rows by 1 column.
    const std::string bytes = "P2\r\n# scan\r\n#\r\n2 2\r\n10\r\n-20\r\n30\r\n40\r\nP2\r\n1 3\r\n7\r\n8\r\n9\r\n";
    const Call c = callWithName(runner, session, runner.write("crlf.kvf", bytes));
    const mxArray* image = fieldOf(c, "image");
    const mxArray* raw = fieldOf(c, "raw");
    return {c.error.empty() && hasShape(image, 2, 2) && at(image, 0, 1) == -20 && at(image, 1, 1) == 40 &&
                hasShape(raw, 3, 1) && at(raw, 2, 0) == 9 && commentText(c, 0) == " scan\n" && commentText(c, 1) == "\n",
            c.error};
}

Outcome argumentErrors(Runner& runner, testhost::Session& session) {
    const mxArray* name = text(session, runner.write("x.kvf", "P2\n#x\n1 1\n1\n"));
    const mxArray* number = nullptr;
    {
        testhost::SessionScope scope(session);
        number = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    }
    const Call none = call(runner, session, 1, {});
    // The name is that of a valid file, so the request for two outputs is the only thing wrong
    // with this call.
    const Call two = call(runner, session, 2, {name});
    const Call numeric = call(runner, session, 1, {number});
    return {none.error == "Ombrix:transform:invalidNumInputs" && none.message == "One input required." &&
                two.error == "MATLAB:transform:maxlhs" && two.message == "Too many output arguments." &&
                numeric.error == "Ombrix:transform:invalidInput" && numeric.message == "String is required.",
            none.error + " / " + two.error + " / " + numeric.error};
}

Outcome truncatedFile(Runner& runner, testhost::Session& session) {
    // The size line promises 3 * 3 = 9 values and two follow, hence "2 of 9" in the message. The
    // unowned count must be 0 even though the call ended in an error.
    const Call c = callWithName(runner, session, runner.write("short.kvf", "P2\n#t\n3 3\n1\n2\n"));
    return {c.error == "Ombrix:loadkvf:truncatedFile" && c.message.find("holds 2 of 9 values") != std::string::npos &&
                c.unowned == 0,
            c.error + " " + c.message};
}

Outcome missingFile(Runner& runner, testhost::Session& session) {
    // pathOf only builds the path and nothing is written, so the folder must not already hold a
    // file of this name.
    const Call c = callWithName(runner, session, runner.pathOf("missing.kvf"));
    return {c.error.empty() && allEmpty(c.output) && c.printed.empty(), c.error + c.printed};
}

// On Linux a folder can be opened for reading and fails only when it is read, so this can take
// another way through the module than a missing name.
Outcome folderAsFile(Runner& runner, testhost::Session& session) {
    const Call c = callWithName(runner, session, runner.folder);
    return {c.error.empty() && allEmpty(c.output) && c.printed.empty(), c.error + c.printed};
}

Outcome wrongMagic(Runner& runner, testhost::Session& session) {
    // Apart from its first line this is a well-formed file, so only the magic can cause the
    // refusal. That is no host error: the struct comes back with empty fields and the note is
    // printed.
    const Call c = callWithName(runner, session, runner.write("p5.kvf", "P5\n#x\n1 1\n1\n"));
    return {c.error.empty() && allEmpty(c.output) && c.printed == "Not a valid KVF file\n", c.printed};
}

Outcome nonAsciiName(Runner& runner, testhost::Session& session) {
    const std::string path = runner.write(u8"bild-\u00e9-\u65e5\u672c.kvf", "P2\n#u\n1 1\n42\n");
    const mxArray* input = text(session, path);
    char multibyte[2048];
    {
        testhost::SessionScope scope(session);
        // This conversion feeds only the note printed below. The module gets the original array,
        // and the outcome does not depend on whether the host's mxGetString keeps the name.
        mxGetString_700(input, multibyte, sizeof multibyte);
    }
    const Call c = call(runner, session, 1, {input});
    const mxArray* image = fieldOf(c, "image");
    std::printf("     (the name through the host's mxGetString: %s)\n",
                std::string(multibyte) == path ? "unchanged" : "changed, so it would not open");
    return {c.error.empty() && hasShape(image, 1, 1) && at(image, 0, 0) == 42, c.error};
}

Outcome largeThreadedFile(Runner& runner, testhost::Session& session) {
    const int width = 1500;
    const int height = 1400;
    const Call c = callWithName(runner, session, runner.write("large.kvf", threadedFileBytes(width, height)));
    return {holdsThreadedFile(c, width, height), c.error};
}

}  // namespace

const mxArray* fieldOf(const Call& call, const char* name) {
    return call.output == nullptr ? nullptr : testhost::field(call.output, name);
}

// A null result is not "all empty": a call that ended in an error must not pass for one that gave
// the empty struct.
bool allEmpty(const mxArray* result) {
    return result != nullptr && emptyField(result, "image") && emptyField(result, "raw") && emptyField(result, "comment");
}

bool hasShape(const mxArray* matrix, std::size_t rows, std::size_t columns) {
    return matrix != nullptr && testhost::rows(matrix) == rows && testhost::columns(matrix) == columns;
}

// The host stores columns one after another. In a matrix of 2 rows by 3 columns, row 1, column 2
// is element 1 + 2 * 2 = 5. Callers check the shape first.
double at(const mxArray* matrix, std::size_t r, std::size_t c) { return matrix->real[r + c * testhost::rows(matrix)]; }

// The product needs long long: k * 7919 leaves the range of a 32-bit int from k = 271182, and the
// large case goes up to k = 2099999. Values lie between -50000 and 50002 and neighbours differ, as
// with -50000 for k = 0 and -42081 for k = 1, so a shifted or swapped value shows.
int threadedValueAt(int k) { return static_cast<int>(static_cast<long long>(k) * 7919 % 100003) - 50000; }

std::string threadedFileBytes(int width, int height) {
    std::string bytes = "P2\r\n# large\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    for (int k = 0; k < width * height; ++k) {
        // Odd k end in CRLF and even k in LF, so both line ends occur all through the file.
        bytes += std::to_string(threadedValueAt(k)) + (k % 2 ? "\r\n" : "\n");
    }
    return bytes;
}

bool holdsThreadedFile(const Call& call, int width, int height) {
    const mxArray* image = fieldOf(call, "image");
    bool same = call.error.empty() && hasShape(image, static_cast<std::size_t>(height), static_cast<std::size_t>(width));
    // Stops at the first value that differs. With a width of 1500, k = 1500 is row 1, column 0.
    for (int k = 0; same && k < width * height; ++k) {
        same = at(image, static_cast<std::size_t>(k / width), static_cast<std::size_t>(k % width)) ==
               static_cast<double>(threadedValueAt(k));
    }
    return same;
}

std::string commentsAndTwoBlocksBytes(int width, int height) {
    const std::string firstBlock = threadedFileBytes(width, height);
    // Drops the magic line here and the "# large" line below, leaving the size line and the
    // values. This relies on threadedFileBytes writing exactly two lines before the size.
    const std::string afterMagic = firstBlock.substr(firstBlock.find('\n') + 1);
    return "P2\n# one\n# two\n#three\n" + afterMagic.substr(afterMagic.find('\n') + 1) + "P2\n3 2\n1\n2\n3\n4\n5\n6\n";
}

bool holdsCommentsAndTwoBlocks(const Call& call, int width, int height) {
    const mxArray* raw = fieldOf(call, "raw");
    return holdsThreadedFile(call, width, height) && commentText(call, 0) == " one\n" &&
           commentText(call, 1) == " two\n" && commentText(call, 2) == "three\n" && hasShape(raw, 2, 3) &&
           at(raw, 0, 0) == 1 && at(raw, 1, 2) == 6;
}

// When the call makes fewer than `number` such host calls, nothing fails and it returns normally;
// failingCallReached is then false and tells this apart from a module that swallowed the failure.
FailedCall callFailingHostCall(const Runner& runner, testhost::Session& session, const mxArray* name, int number,
                               testhost::HostLeaving leaving) {
    session.failingHostCall = testhost::FailingHostCall{number, leaving};
    FailedCall result;
    try {
        const Call c = call(runner, session, 1, {name});
        result.instead = c.error.empty() ? "the call returned normally"
                                         : "the module's error " + c.error + " (" + c.message + ")";
    } catch (const testhost::HostOwnError& error) {
        result.hostErrorReachedHost = error.code == testhost::kHostOwnErrorCode &&
                                      std::string(error.identifier) == testhost::kHostOwnErrorIdentifier;
        result.instead = result.hostErrorReachedHost ? "" : "the host's error with another code or identifier";
    } catch (...) {
        result.instead = "an exception the host does not know";
    }
    // call() does not get to clear the text when an exception passes through it, so it is done
    // here for every way out.
    session.printed.clear();
    session.failingHostCall = testhost::FailingHostCall{};
    result.failingCallReached = session.hostCallsThatCanFail >= number;
    return result;
}

// The name must be that of a file made by commentsAndTwoBlocksBytes with the same width and
// height. The count tells a caller how far the `number` of callFailingHostCall can usefully go; a
// read with wrong contents gives -1, since its count would not be that of a full read.
int hostCallsThatCanFailOf(const Runner& runner, testhost::Session& session, const mxArray* name, int width,
                           int height) {
    session.failingHostCall = testhost::FailingHostCall{};
    try {
        const Call c = call(runner, session, 1, {name});
        return holdsCommentsAndTwoBlocks(c, width, height) ? session.hostCallsThatCanFail : -1;
    } catch (...) {
        return -1;
    }
}

const std::vector<ModuleCase>& moduleCases() {
    static const std::vector<ModuleCase> cases = {
        {"LF file: 2 rows by 3 columns, row after row", lfFile},
        {"CRLF file with comments and both blocks, each in its own shape", crlfFileWithBothBlocks},
        {"argument errors", argumentErrors},
        {"truncated file is a host error", truncatedFile},
        {"missing file gives empty fields and prints nothing", missingFile},
        {"a folder gives empty fields and prints nothing", folderAsFile},
        {"wrong magic prints its note", wrongMagic},
        {"non-ASCII file name (bild-\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.kvf) opens", nonAsciiName},
        {"large file (1500 by 1400, mixed line ends) read whole on several threads", largeThreadedFile},
    };
    return cases;
}

void runCases(Runner& runner, const std::vector<ModuleCase>& cases) {
    // One session serves the whole table, so what a case leaves in it is seen by the next. A
    // failed case does not stop the run.
    testhost::Session session;
    for (const ModuleCase& moduleCase : cases) {
        const Outcome outcome = moduleCase.run(runner, session);
        runner.check(moduleCase.name, outcome.passed, outcome.detail);
    }
}

}  // namespace moduletest
