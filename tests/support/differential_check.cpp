#include "tests/support/differential_check.h"

#include "gateway/failure_text.h"

#include <cstdio>
#include <sstream>

#include "hosts/testhost/test_host.h"
#include "reader/cpu_features.h"
#include "reader/format/kvf_reader.h"
#include "tests/support/kvf_model.h"
#include "tests/support/write_file.h"

namespace {

using kvfmodel::Matrix;
using kvfmodel::Outcome;

// A field as the host holds it, in the model's terms; `problem` gets what
// does not have the shape of a double matrix.
Matrix matrixOf(const mxArray* value, const char* name, std::string& problem) {
    Matrix matrix;
    if (value == nullptr) {
        return matrix;
    }
    matrix.isSet = true;
    if (value->arrayClass != ArrayClass::Double || value->dims.size() != 2) {
        problem += std::string("field ") + name + " is not a double matrix; ";
        return matrix;
    }
    matrix.rows = value->dims[0];
    matrix.columns = value->dims[1];
    matrix.columnMajor = value->real;
    return matrix;
}

std::vector<std::string> commentCellsOf(const mxArray* cells, std::string& problem) {
    std::vector<std::string> texts;
    if (cells->arrayClass != ArrayClass::Cell || cells->dims.size() != 2 || cells->dims[1] != 1) {
        problem += "field comment is not an N-by-1 cell array; ";
        return texts;
    }
    for (const mxArray* cell : cells->cells) {
        if (cell == nullptr || cell->arrayClass != ArrayClass::Char) {
            problem += "a comment cell is not text; ";
            texts.emplace_back();
        } else {
            texts.push_back(cell->textGiven);
        }
    }
    return texts;
}

}  // namespace

Outcome outcomeOfLoadkvf(const std::string& path, std::string& problem) {
    testhost::Session session;
    const mxArray* input = nullptr;
    {
        testhost::SessionScope scope(session);
        input = mxCreateString(path.c_str());
    }
    Outcome outcome;
    try {
        const testhost::CallResult result = testhost::callMexFunction(session, 1, {input});
        const mxArray* comment = testhost::field(result.output, "comment");
        outcome.hasComment = comment != nullptr;
        if (comment != nullptr) {
            outcome.commentCells = commentCellsOf(comment, problem);
        }
        outcome.image = matrixOf(testhost::field(result.output, "image"), "image", problem);
        outcome.raw = matrixOf(testhost::field(result.output, "raw"), "raw", problem);
    } catch (const testhost::MexError& error) {
        outcome.errorIdentifier = error.identifier;
    }
    outcome.printed = session.printed;
    if (session.unownedAfterLastCall != 0) {
        problem += std::to_string(session.unownedAfterLastCall) + " host arrays left without an owner; ";
    }
    for (const std::string& misuse : session.misuses) {
        problem += "host contract broken: " + misuse + "; ";
    }
    return outcome;
}

namespace {

void compareMatrix(const char* name, const Matrix& module, const Matrix& model, std::ostringstream& out) {
    if (module.isSet != model.isSet) {
        out << "field " << name << (module.isSet ? " is set, the model leaves it unset; " : " is unset, the model sets it; ");
        return;
    }
    if (module.rows != model.rows || module.columns != model.columns) {
        out << "field " << name << " is " << module.rows << "x" << module.columns << ", the model's "
            << model.rows << "x" << model.columns << "; ";
        return;
    }
    for (std::size_t i = 0; i < model.columnMajor.size(); ++i) {
        if (module.columnMajor[i] != model.columnMajor[i]) {
            out << "field " << name << " element " << i << " (column-major) is " << module.columnMajor[i]
                << ", the model's " << model.columnMajor[i] << "; ";
            return;
        }
    }
}

bool sameRuns(const ReaderRun& a, const ReaderRun& b) {
    return a.image == b.image && a.raw == b.raw && a.width == b.width && a.height == b.height &&
           a.rawWidth == b.rawWidth && a.rawHeight == b.rawHeight && a.comments == b.comments &&
           a.outcome == b.outcome && a.error == b.error;
}

// Reading the file in 2 KiB blocks and 64-byte tasks on two threads takes
// the shared path of large files (chunks, segments, reading ahead, blocks
// ending inside a chunk); it must give exactly what the plain path gives.
// So must reading with the plain value lines taken on each instruction set
// below the machine's best (which the module takes).
void compareSharedReading(const std::string& path, std::ostringstream& out) {
    const ReaderRun plain = runReader(path, ReadTuning{1, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask});
    const ReaderRun shared = runReader(path, ReadTuning{2, 2048, 64});
    if (!sameRuns(plain, shared)) {
        out << "reading shared among threads differs: " << shared.image.size() << " image values, error \""
            << shared.error << "\"; read plainly " << plain.image.size() << ", error \"" << plain.error << "\"; ";
    }
    const InstructionSet best = bestInstructionSet();
    for (const InstructionSet set : {InstructionSet::Scalar, InstructionSet::Sse2, InstructionSet::Avx2}) {
        if (instructionSetRank(set) >= instructionSetRank(best)) {
            break;
        }
        const ReaderRun capped = runReader(path, ReadTuning{1, ReadTuning{}.readBlockBytes, ReadTuning{}.bytesPerTask, set});
        if (!sameRuns(plain, capped)) {
            out << "reading with plain lines on " << instructionSetName(set) << " differs: " << capped.image.size()
                << " image values, error \"" << capped.error << "\"; on " << instructionSetName(best) << " "
                << plain.image.size() << ", error \"" << plain.error << "\"; ";
        }
    }
}

}  // namespace

namespace {

// A matrix for a block, column-major as the host's, each element set to a
// value no reading gives before the reader writes it.
MatrixView storage(std::vector<double>& data, const BlockSize& size) {
    const auto rows = static_cast<std::size_t>(size.height);
    const auto columns = static_cast<std::size_t>(size.width);
    data.assign(rows * columns, -1.0);
    return MatrixView{data.data(), rows, columns};
}

// The reader's steps, as the gateway pulls them, with a matrix for every
// block whose size line the file can hold, and the comments then.
void readAllSteps(const std::string& path, const ReadTuning& tuning, ReaderRun& run, std::vector<double>& image,
                  std::vector<double>& raw) {
    KvfRead read(path.c_str(), heapReadMemory(), tuning);
    const KvfHeader header = read.header();
    run.outcome = header.outcome;
    if (header.outcome != ReadOutcome::Read || !header.hasSize) {
        return;
    }
    MatrixView imageView;
    if (header.canHoldValues) {
        CommentText comment;
        while (read.nextComment(comment)) {
            run.comments.emplace_back(comment.text, comment.length);
        }
        run.width = header.size.width;
        run.height = header.size.height;
        run.imageOffered = true;
        imageView = storage(image, header.size);
    }
    const KvfSecondBlock second = read.readFirstBlock(imageView);
    if (!second.follows) {
        return;
    }
    MatrixView rawView;
    if (second.canHoldValues) {
        run.rawWidth = second.size.width;
        run.rawHeight = second.size.height;
        run.rawOffered = true;
        rawView = storage(raw, second.size);
    }
    read.readSecondBlock(rawView);
}

std::vector<float> rowMajorFloats(const std::vector<double>& columnMajor, std::int32_t width, std::int32_t height) {
    std::vector<float> values(columnMajor.size());
    const auto rows = static_cast<std::size_t>(height);
    const auto columns = static_cast<std::size_t>(width);
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k] = static_cast<float>(columnMajor[k / columns + (k % columns) * rows]);
    }
    return values;
}

}  // namespace

ReaderRun runReader(const std::string& path, const ReadTuning& tuning) {
    ReaderRun run;
    std::vector<double> image;
    std::vector<double> raw;
    try {
        readAllSteps(path, tuning, run, image, raw);
    } catch (const ReadFailure& failure) {
        run.error = identifierOf(EntryPoint::Loadkvf, failure);
    } catch (const std::exception& error) {
        run.error = std::string("exception: ") + error.what();
    }
    run.image = rowMajorFloats(image, run.width, run.height);
    run.raw = rowMajorFloats(raw, run.rawWidth, run.rawHeight);
    return run;
}

std::string differenceFromModel(const std::string& fileBytes, const std::string& path) {
    if (!testsupport::writeFileWithStdio(path, fileBytes)) {
        return "could not write the input file " + path;
    }
    std::string problem;
    const Outcome module = outcomeOfLoadkvf(path, problem);
    const Outcome model = kvfmodel::loadKvfBytes(fileBytes);
    std::ostringstream out;
    out << problem << differenceBetween(module, model);
    compareSharedReading(path, out);
    return out.str();
}

std::string differenceBetween(const Outcome& module, const Outcome& model) {
    std::ostringstream out;
    if (module.printed != model.printed) {
        out << "printed \"" << escapedBytes(module.printed, 200) << "\", the model \""
            << escapedBytes(model.printed, 200) << "\"; ";
    }
    if (module.errorIdentifier != model.errorIdentifier) {
        out << "error \"" << module.errorIdentifier << "\", the model's \"" << model.errorIdentifier << "\"; ";
    }
    if (module.hasComment != model.hasComment) {
        out << "field comment " << (module.hasComment ? "set" : "unset") << ", the model's "
            << (model.hasComment ? "set" : "unset") << "; ";
    } else if (module.commentCells != model.commentCells) {
        out << module.commentCells.size() << " comment cells, the model's " << model.commentCells.size();
        for (std::size_t i = 0; i < module.commentCells.size() && i < model.commentCells.size(); ++i) {
            if (module.commentCells[i] != model.commentCells[i]) {
                out << "; cell " << i << " is \"" << escapedBytes(module.commentCells[i], 200) << "\", the model's \""
                    << escapedBytes(model.commentCells[i], 200) << "\"";
                break;
            }
        }
        out << "; ";
    }
    compareMatrix("image", module.image, model.image, out);
    compareMatrix("raw", module.raw, model.raw, out);
    return out.str();
}

std::string escapedBytes(const std::string& bytes, std::size_t limit) {
    std::string text;
    for (const char byte : bytes) {
        if (text.size() >= limit) {
            return text + "...";
        }
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\\' || c == '"') {
            text += '\\';
            text += byte;
        } else if (c >= 0x20 && c < 0x7F) {
            text += byte;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}
