// Whether an output file can be made at a path, told before a run does the
// work whose result it would hold: a run is then refused at its start, not
// lost at its end. Nothing is created or changed by the check.
#ifndef KESTRANE_UTIL_OUTPUT_PATH_H
#define KESTRANE_UTIL_OUTPUT_PATH_H

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kestrane {

// Why no file can be written at path, as a clause for a message ("the folder
// no does not exist", "it is a folder"); empty when one can, as far as can be
// told without making it. A file replaced whole is made in its folder and
// renamed over the old one, so the folder must take new files; an appended
// file (appended) is written in place, so an existing one must itself be
// writable. A device such as /dev/null is written in place.
inline std::string OutputPathProblem(const std::string& path, bool appended = false) {
    namespace fs = std::filesystem;
    if (path.empty()) return "the name is empty";
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return "it is a folder";
    if (exists && (!S_ISREG(st.st_mode) || appended)) {
        return access(path.c_str(), W_OK) == 0 ? "" : "it is not writable";
    }
    // The folder the file is made in: through a symbolic link, the folder of
    // the file it points to.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(fs::absolute(target, ec), ec);
        if (!ec) target = resolved;
    }
    const std::string folder =
        target.parent_path().empty() ? std::string(".") : target.parent_path().string();
    struct stat folder_st;
    if (stat(folder.c_str(), &folder_st) != 0) {
        return errno == ENOTDIR ? "a part of " + folder + " is not a folder"
                                : "the folder " + folder + " does not exist";
    }
    if (!S_ISDIR(folder_st.st_mode)) return folder + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder + " is not writable";
    }
    return "";
}

}  // namespace kestrane

#endif
