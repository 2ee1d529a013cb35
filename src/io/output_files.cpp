// Output files that replace their target whole, and appended files that can
// be cut back.
#include "io/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace kestrane {

namespace fs = std::filesystem;

// The absolute path with its links resolved as far as they exist; the plain
// normal form where they cannot be resolved (a name too long, say).
static fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return Resolved(a) == Resolved(b);
}

ReplacementFile::~ReplacementFile() {
    Discard();
}

void ReplacementFile::Discard() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    finished_ = false;
}

bool ReplacementFile::Open(const std::string& path) {
    std::error_code ec;
    fs::path target = path;
    // Through a symbolic link, the file it points to is replaced, not the link.
    if (fs::is_symlink(target, ec)) target = Resolved(path);
    target_ = target.string();
    struct stat st;
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
        stream_ = fopen(target_.c_str(), "w");
        return stream_ != nullptr;
    }

    const fs::path folder = target.parent_path();
    std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                          target.filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    temp_ = name.data();
    // The new file gets the old one's permissions, or those a new file gets.
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0 || (stream_ = fdopen(fd, "w")) == nullptr) {
        close(fd);
        return false;
    }
    return true;
}

bool ReplacementFile::Finish() {
    if (stream_ == nullptr) return false;
    bool ok = fflush(stream_) == 0 && ferror(stream_) == 0;
    if (ok && !temp_.empty()) ok = fsync(fileno(stream_)) == 0;
    ok = (fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    finished_ = ok;
    return ok;
}

bool ReplacementFile::Commit() {
    if (!finished_) return false;
    if (temp_.empty()) return true;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
}

AppendedFile::~AppendedFile() {
    Rollback();
}

bool AppendedFile::Open(const std::string& path) {
    struct stat st;
    existed_ = stat(path.c_str(), &st) == 0;
    if (existed_ && S_ISDIR(st.st_mode)) return false;
    regular_ = !existed_ || S_ISREG(st.st_mode);
    former_size_ = existed_ ? st.st_size : 0;
    stream_ = fopen(path.c_str(), "a");
    if (stream_ == nullptr) return false;
    path_ = path;  // from now on Rollback puts it back
    // The length at the moment of opening, should the file have grown since.
    if (existed_ && regular_ && fstat(fileno(stream_), &st) == 0) former_size_ = st.st_size;
    return true;
}

bool AppendedFile::Finish() {
    if (stream_ == nullptr) return false;
    bool ok = fflush(stream_) == 0 && ferror(stream_) == 0;
    ok = (fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    return ok;
}

void AppendedFile::Rollback() {
    if (stream_ != nullptr) {
        fclose(stream_);
        stream_ = nullptr;
    }
    if (path_.empty() || !regular_) return;
    if (!existed_) {
        unlink(path_.c_str());
    } else if (truncate(path_.c_str(), former_size_) != 0) {
        // Nothing more can be done; the caller reports the failure.
    }
    path_.clear();
}

}  // namespace kestrane
