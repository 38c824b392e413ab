// FileReplacement on Windows (file_replacement_posix.cpp elsewhere). Names
// are UTF-8 and go to the system as UTF-16, a long one (the target's or the
// temporary file's) in its extended-length form, as the reader opens it
// (platform/windows_paths.h); the temporary file replaces an
// existing file with ReplaceFileW, which keeps the replaced file's
// attributes and security, and becomes a new file with MoveFileExW.
#if defined(_WIN32)

#include "writer/file_replacement.h"

#include "platform/windows_paths.h"
#include "writer/temporary_name.h"

namespace {

// The system's text for an error, without its line end and full stop.
std::string systemText(DWORD error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer here,
    // hence the cast below and the LocalFree. FORMAT_MESSAGE_IGNORE_INSERTS is needed because no
    // arguments are passed for placeholders in the text.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // Trims in any order and number, so "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? "system error " + std::to_string(error) : utf8Of(text);
}

std::wstring fullPathOf(const std::wstring& name) {
    const std::wstring absolute = absolutePathOf(name);
    return absolute.empty() ? name : absolute;
}

// The file an existing name leads to, links followed; the full name itself
// for a name that leads to no file.
std::wstring finalPathOf(const std::wstring& name) {
    // Access 0 is enough to ask for the path, even of a file that may not be read.
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so that the constructor can
    // recognise and refuse it.
    const HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fullPathOf(name);
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // On success the length leaves out the closing zero; when the buffer is too small it is the
    // size needed, zero included. A path of 300 characters returns 301 against a buffer of 260,
    // and the second call then returns 300.
    if (length >= final.size()) {
        final.resize(length + 1);
        length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    // Still too long means that the path grew between the two calls; that and an error both fall
    // back to the full name, with links not followed.
    if (length == 0 || length >= final.size()) {
        return fullPathOf(name);
    }
    final.resize(length);
    return final;
}

// "C:\x.kvf" gives "C:" without its separator, which the constructor adds again when it joins the
// temporary name.
std::wstring folderOf(const std::wstring& name) {
    const std::size_t separator = name.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : name.substr(0, separator);
}

bool isFolder(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing name would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t nameSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(counter.QuadPart) ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40);
}

// INVALID_HANDLE_VALUE is -1 as an integer, the same value handle_ holds when nothing is open.
HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Resolves the target, probes it, then creates the temporary file; a failure at any step leaves
// handle_ at -1, which makes write() and commit() return false.
FileReplacement::FileReplacement(const char* fileName, bool syncBeforeRename) : syncBeforeRename_(syncBeforeRename) {
    const std::wstring target = finalPathOf(systemPathOf(fileName));
    target_ = utf8Of(target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            failure_.kind = WriteFailureKind::IsFolder;
            return;
        }
        // Opening for writing changes nothing but fails on a read-only file. Sharing everything
        // lets the probe succeed beside other programs' handles, as long as they share the file
        // too.
        const HANDLE probe = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            fail(WriteFailureKind::ReadOnlyFile, GetLastError());
            return;
        }
        CloseHandle(probe);
        targetExists_ = true;
    }
    const std::wstring folder = folderOf(target);
    const std::size_t separator = target.find_last_of(L"\\/");
    const std::string baseName = utf8Of(separator == std::wstring::npos ? target : target.substr(separator + 1));
    const std::uint64_t seed = nameSeed();
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        // The temporary name is longer than the target's, so it may need the extended-length form
        // even where the target does not.
        const std::wstring temporary =
            systemPathOf(folder + L"\\" + utf16Of(temporaryFileName(baseName, seed, attempt).c_str()));
        // CREATE_NEW fails on an existing name instead of opening it, and share mode 0 keeps
        // others from opening the file while it is being written.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Read straight after the call, before the conversions and isFolder can change the
        // thread's last error.
        error = GetLastError();
        if (file != INVALID_HANDLE_VALUE) {
            // Set only once the file has been made, so discard() cannot delete a file of that name
            // that was already there.
            temporaryName_ = utf8Of(temporary);
        } else if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        failure_.folder = utf8Of(plainPath(folder));
        fail(isFolder(folder) ? WriteFailureKind::FolderNotWritable : WriteFailureKind::FolderMissing, error);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::fail(WriteFailureKind kind, int systemError) {
    failure_.kind = kind;
    failure_.reason = systemText(static_cast<DWORD>(systemError));
    discard();
}

void FileReplacement::discard() noexcept {
    // The handle goes first: it was opened without sharing, so DeleteFileW would fail while it is
    // open.
    if (handle_ != -1) {
        CloseHandle(handleOf(handle_));
        handle_ = -1;
    }
    if (!temporaryName_.empty()) {
        DeleteFileW(utf16Of(temporaryName_.c_str()).c_str());
        temporaryName_.clear();
    }
}

bool FileReplacement::write(const char* bytes, std::size_t count) {
    constexpr std::size_t kMostBytesAWrite = 1u << 30;
    while (count > 0 && handle_ != -1) {
        // WriteFile takes a 32-bit count, so larger requests are split: 2.5 GiB goes out as 1, 1
        // and 0.5 GiB.
        const DWORD asked = static_cast<DWORD>(count < kMostBytesAWrite ? count : kMostBytesAWrite);
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, or the loop might never
        // end.
        if (!WriteFile(handleOf(handle_), bytes, asked, &written, nullptr) || written == 0) {
            fail(WriteFailureKind::WriteFailed, written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
            return false;
        }
        bytes += written;
        count -= written;
    }
    return handle_ != -1;
}

bool FileReplacement::commit() {
    if (handle_ == -1) {
        return false;
    }
    const HANDLE file = handleOf(handle_);
    if (syncBeforeRename_ && !FlushFileBuffers(file)) {
        fail(WriteFailureKind::WriteFailed, static_cast<int>(GetLastError()));
        return false;
    }
    // Reset before the close, so that discard() does not close the handle a second time if this
    // fails. The file has to be closed before it can be moved, as it shares nothing.
    handle_ = -1;
    if (!CloseHandle(file)) {
        fail(WriteFailureKind::WriteFailed, static_cast<int>(GetLastError()));
        return false;
    }
    const std::wstring temporary = utf16Of(temporaryName_.c_str());
    const std::wstring target = utf16Of(target_.c_str());
    bool moved = false;
    // ReplaceFileW needs an existing target. The null third argument asks for no backup copy.
    if (targetExists_) {
        moved = ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                             nullptr) != 0;
    }
    // Reached for a new file, but also when ReplaceFileW failed, for example because the target
    // was deleted meanwhile. A move in that second case does not carry over the old file's
    // attributes and security. Without MOVEFILE_COPY_ALLOWED it is never done as a copy.
    if (!moved) {
        moved = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!moved) {
        fail(WriteFailureKind::RenameFailed, static_cast<int>(GetLastError()));
        return false;
    }
    // Without this the destructor would try to delete a name that the move has already freed.
    temporaryName_.clear();
    return true;
}

#endif  // _WIN32
