// Output files that replace their target whole, and appended files that can
// be cut back.
#include "io/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/text.h"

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

// ---- Temporary files removed on a signal -------------------------------------------

namespace {

// The temporary files of this process that a signal must remove: a slot is
// free (0), being filled (1) or holds a path (2). The handler reads only
// slots that hold one and calls only unlink, which a handler may.
constexpr int kTemporarySlots = 16;
constexpr size_t kTemporaryPathBytes = 4096;
struct TemporarySlot {
    std::atomic<int> state{0};
    char path[kTemporaryPathBytes];
};
TemporarySlot g_temporaries[kTemporarySlots];

// The slot that now holds path, -1 when there is none free (the file is then
// only removed by its owner).
int RegisterTemporary(const std::string& path) {
    if (path.size() >= kTemporaryPathBytes) return -1;
    for (int i = 0; i < kTemporarySlots; i++) {
        int free_slot = 0;
        if (!g_temporaries[i].state.compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
        g_temporaries[i].state.store(2);
        return i;
    }
    return -1;
}

void ReleaseTemporary(int* slot) {
    if (*slot >= 0) g_temporaries[*slot].state.store(0);
    *slot = -1;
}

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == 2) unlink(slot.path);
    }
    // The handler was reset to the default one on entry: the signal, raised
    // again, ends the process as it would have without the handler.
    raise(signal_number);
}

// The longest name a file in folder may have.
size_t NameLimit(const std::string& folder) {
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// The suffix of the name an old target keeps while files are committed
// together.
constexpr char kFormerSuffix[] = "~";

}  // namespace

bool ReplaceSignalAction(int signal_number, void (*handler)(int), int flags,
                         struct sigaction* former) {
    struct sigaction old_action;
    if (sigaction(signal_number, nullptr, &old_action) != 0) return false;
    if (former != nullptr) *former = old_action;
    if (old_action.sa_handler == SIG_IGN) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signal_number, &action, nullptr) == 0;
}

void RemoveTemporariesOnSignals() {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ReplaceSignalAction(signal_number, RemoveTemporariesAndEnd, SA_RESETHAND);
}

// ---- Replacement files ---------------------------------------------------------------

void RefuseOutputsThatAreInputs(const std::vector<ProgramFile>& inputs,
                                const std::vector<ProgramFile>& outputs, int code) {
    for (size_t o = 0; o < outputs.size(); o++) {
        const ProgramFile& out = outputs[o];
        if (out.path.empty()) continue;
        const ProgramFile* clash = nullptr;
        for (const ProgramFile& in : inputs) {
            if (clash == nullptr && !in.path.empty() && SameFile(out.path, in.path)) clash = &in;
        }
        for (size_t e = 0; e < o && clash == nullptr; e++) {
            if (!outputs[e].path.empty() && SameFile(out.path, outputs[e].path)) {
                clash = &outputs[e];
            }
        }
        if (clash != nullptr) {
            throw Error(code,
                        "Error!! Output file " + Escaped(out.path) + " is " + clash->name + ".\n");
        }
    }
}

ReplacementFile::~ReplacementFile() {
    Discard();
}

void ReplacementFile::Discard() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    ReleaseTemporary(&slot_);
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

    // ".NAME.XXXXXX", NAME cut so that the name and the former target's
    // name beside it fit the folder's limit.
    const std::string folder =
        target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    const std::string name = target.filename().string();
    const size_t room = NameLimit(folder);
    const size_t fixed = 1 + 7 + (sizeof kFormerSuffix - 1);
    const size_t kept = room > fixed ? std::min(name.size(), room - fixed) : 0;
    const std::string pattern = folder + "/." + name.substr(0, kept) + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    temp_ = temp.data();
    slot_ = RegisterTemporary(temp_);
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
    return CommitTogether({this});
}

bool CommitTogether(const std::vector<ReplacementFile*>& files) {
    for (const ReplacementFile* f : files) {
        if (!f->finished_) return false;
    }
    // With more than one file, each target renamed over keeps its former file
    // under a name of its own until every target is renamed: a second link
    // to it, or, where the file system has no links, the file itself moved
    // aside.
    struct Renamed {
        ReplacementFile* file;
        std::string former;  // empty: there was no regular file
    };
    std::vector<Renamed> renamed;
    bool ok = true;
    for (ReplacementFile* f : files) {
        if (f->temp_.empty()) continue;  // written in place
        Renamed r{f, ""};
        struct stat st;
        if (files.size() > 1 && lstat(f->target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            r.former = f->temp_ + kFormerSuffix;
            if (link(f->target_.c_str(), r.former.c_str()) != 0 &&
                (errno == EEXIST || rename(f->target_.c_str(), r.former.c_str()) != 0)) {
                ok = false;
                break;
            }
        }
        if (rename(f->temp_.c_str(), f->target_.c_str()) != 0) {
            if (!r.former.empty()) rename(r.former.c_str(), f->target_.c_str());
            ok = false;
            break;
        }
        renamed.push_back(r);
    }
    for (auto r = renamed.rbegin(); r != renamed.rend(); ++r) {
        const std::string& target = r->file->target_;
        if (ok) {
            if (!r->former.empty()) unlink(r->former.c_str());
        } else if (r->former.empty()) {
            unlink(target.c_str());  // there was no file
        } else {
            rename(r->former.c_str(), target.c_str());
        }
        // The temporary file is the target now, or was put back over.
        r->file->temp_.clear();
        ReleaseTemporary(&r->file->slot_);
    }
    return ok;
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

// ---- The lock of a run's outputs -------------------------------------------------------

OutputLock::OutputLock(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const std::string& path : paths) {
        fs::path folder = Resolved(path).parent_path();
        if (folder.empty()) folder = ".";
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            continue;
        }
        const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
        bool seen = false;
        for (const auto& f : folders)
            seen = seen || f.first == id;
        if (seen) {
            close(fd);
        } else {
            folders.emplace_back(id, fd);
        }
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders) {
        while (flock(f.second, LOCK_EX) != 0 && errno == EINTR) {
        }
        folders_.push_back(f.second);
    }
}

OutputLock::~OutputLock() {
    for (auto fd = folders_.rbegin(); fd != folders_.rend(); ++fd)
        close(*fd);  // closing the folder ends its lock
}

}  // namespace kestrane
