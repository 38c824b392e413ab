/*
 * Streams the KVF text block by block into a FileReplacement and commits last, so that a failed
 * write or an exception leaves the target untouched.
 */
#include "writer/kvf_writer.h"

#include <new>

#include "writer/file_replacement.h"

namespace {

WriteFailure writeOrThrow(const char* fileName, const KvfContent& content, const WriteTuning& tuning) {
    FileReplacement file(fileName, tuning.syncBeforeRename);
    if (file.failure().kind != WriteFailureKind::None) {
        return file.failure();
    }
    const auto takeBlock = [&file](const char* bytes, std::size_t count) { return file.write(bytes, count); };
    // Text production stops only when file.write fails, which has already set failure(); commit()
    // is then skipped.
    if (!produceKvfText(content, tuning, takeBlock) || !file.commit()) {
        return file.failure();
    }
    return WriteFailure{};
}

}  // namespace

WriteFailure writeKvfFile(const char* fileName, const KvfContent& content, const WriteTuning& tuning) noexcept {
    try {
        return writeOrThrow(fileName, content, tuning);
    } catch (const std::bad_alloc&) {
        WriteFailure failure;
        failure.kind = WriteFailureKind::OutOfMemory;
        return failure;
    }
}
