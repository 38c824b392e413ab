// FileReplacement on POSIX systems (file_replacement_windows.cpp on Windows).
#if !defined(_WIN32)

#include "writer/file_replacement.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "writer/temporary_name.h"

namespace {

// As many links as Linux itself follows in one name.
constexpr int kMostLinksFollowed = 40;

// Splits at the last slash: "a/b.kvf" gives "a", "/b.kvf" gives "/" and a bare "b.kvf" gives ".",
// so the result is never empty and can be joined with "/".
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : name.substr(0, slash);
}

std::string currentFolder() {
    std::vector<char> buffer(4096);
    // ERANGE means only that the path is longer than the buffer, which is doubled and tried again;
    // any other error falls back to the relative ".".
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return ".";
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string absoluteName(const std::string& name) { return name[0] == '/' ? name : currentFolder() + "/" + name; }

// "~" or "~/..." names the user's home folder, as Octave's file functions
// take it (from the password database: the module reads no environment).
std::string withHomeFolder(const std::string& name) {
    // A name such as "~abc/x" stays as it is; with the home folder "/home/u", "~/x.kvf" becomes
    // "/home/u/x.kvf".
    if (name.empty() || name[0] != '~' || (name.size() > 1 && name[1] != '/')) {
        return name;
    }
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return name;
    }
    return std::string(found->pw_dir) + name.substr(1);
}

// The file a symbolic link names, link after link; the name itself when it
// is no link (or names nothing). False when there are too many links.
bool followLinks(const std::string& name, std::string& target) {
    target = name;
    // A chain of 40 links still resolves, because the round with hops at 40 finds the file itself;
    // a 41st link, or a loop of links, ends in false.
    for (int hops = 0; hops <= kMostLinksFollowed; ++hops) {
        struct stat status;
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        // One byte more than the reported size, so that a completely read link never fills the
        // buffer; a full one may be cut short and is read again at twice the size. A link reported
        // with size 0 starts at 256 bytes.
        std::vector<char> linked(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        ssize_t length = 0;
        while ((length = readlink(target.c_str(), linked.data(), linked.size())) >= 0 &&
               static_cast<std::size_t>(length) == linked.size()) {
            linked.resize(linked.size() * 2);  // the link changed meanwhile
        }
        if (length < 0) {
            return true;
        }
        // readlink writes no closing zero byte, so the length it returned bounds the text.
        const std::string text(linked.data(), static_cast<std::size_t>(length));
        // A relative link counts from the folder of the link itself, not from the current one:
        // "a/b" linking to "c" leads to "a/c".
        target = text[0] == '/' ? text : folderOf(target) + "/" + text;
    }
    return false;
}

bool isFolder(const std::string& name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The seed only makes a clash of names unlikely; the exclusive open in the constructor is what
// rules one out.
std::uint64_t nameSeed() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace

// Every early return leaves handle_ at -1, so that write() and commit() on a failed object just
// return false.
FileReplacement::FileReplacement(const char* fileName, bool syncBeforeRename) : syncBeforeRename_(syncBeforeRename) {
    if (!followLinks(withHomeFolder(fileName), target_)) {
        failure_.kind = WriteFailureKind::TooManyLinks;
        return;
    }
    struct stat status;
    mode_t permissions = 0;
    if (stat(target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            failure_.kind = WriteFailureKind::IsFolder;
            return;
        }
        // Opened to update, which changes nothing in it, as the check that it may be written.
        const int probe = open(target_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // A rename needs write access to the folder alone, so without this check a read-only file
        // would be replaced. O_NONBLOCK keeps the open from waiting on a pipe.
        if (probe < 0) {
            fail(WriteFailureKind::ReadOnlyFile, errno);
            return;
        }
        close(probe);
        targetExists_ = true;
        permissions = status.st_mode & 0777;
    }
    // The temporary file must share the target's folder, since rename does not work across file
    // systems. The full name also lets a failure report the folder of a bare "x.kvf".
    const std::string folder = folderOf(absoluteName(target_));
    const std::uint64_t seed = nameSeed();
    int descriptor = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && descriptor < 0; ++attempt) {
        // For a name without a slash, npos + 1 wraps to 0 and the whole name is taken. The attempt
        // number changes the random part, so each round tries another name.
        temporaryName_ = folder + "/" + temporaryFileName(target_.substr(target_.find_last_of('/') + 1), seed, attempt);
        // Made new, with the permissions the umask gives (a replaced file's are set below).
        descriptor = open(temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        // Kept at once, because the stat in isFolder may overwrite errno.
        const int error = errno;
        // Cleared before fail(), whose discard() would otherwise unlink this name: after EEXIST it
        // belongs to a file that this object did not make.
        temporaryName_.clear();
        failure_.folder = folder;
        fail(isFolder(folder) ? WriteFailureKind::FolderNotWritable : WriteFailureKind::FolderMissing, error);
        return;
    }
    handle_ = descriptor;
    if (targetExists_) {
        // Set after the open, because the umask takes bits away from the mode given to open but
        // not from fchmod's.
        fchmod(descriptor, permissions);  // a file system without permissions keeps its own
    }
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::fail(WriteFailureKind kind, int systemError) {
    failure_.kind = kind;
    failure_.reason = std::strerror(systemError);
    discard();
}

// May run more than once: each step resets its member, so the destructor finds nothing left to do
// after a fail() or a successful commit().
void FileReplacement::discard() noexcept {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!temporaryName_.empty()) {
        unlink(temporaryName_.c_str());
        temporaryName_.clear();
    }
}

// The system may take fewer bytes than asked: if 600000 of 1048576 are written, the next round
// offers the remaining 448576.
bool FileReplacement::write(const char* bytes, std::size_t count) {
    while (count > 0 && handle_ >= 0) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of nothing sets no errno, so it is reported as a full disk; going on could loop
        // for ever.
        if (written <= 0) {
            fail(WriteFailureKind::WriteFailed, written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return handle_ >= 0;
}

bool FileReplacement::commit() {
    if (handle_ < 0) {
        return false;
    }
    const int descriptor = static_cast<int>(handle_);
    if (syncBeforeRename_ && fsync(descriptor) != 0) {
        fail(WriteFailureKind::WriteFailed, errno);
        return false;
    }
    // Given up before the close, so that the discard() within fail() does not close the same
    // descriptor number again, which might by then belong to another open file.
    handle_ = -1;
    if (close(descriptor) != 0) {
        fail(WriteFailureKind::WriteFailed, errno);
        return false;
    }
    if (rename(temporaryName_.c_str(), target_.c_str()) != 0) {
        fail(WriteFailureKind::RenameFailed, errno);
        return false;
    }
    // The temporary name is gone after the rename; clearing it keeps the destructor from unlinking
    // whatever might take that name later.
    temporaryName_.clear();
    return true;
}

#endif  // !_WIN32
