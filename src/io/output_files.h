// Output files that are never left half written: a file that replaces its
// target only once it is complete, and a file appended to that can be cut
// back to its former length.
#ifndef KESTRANE_IO_OUTPUT_FILES_H
#define KESTRANE_IO_OUTPUT_FILES_H

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace kestrane {

// True when both paths name the same file: the same existing file (hard and
// symbolic links included), or the same place for files still to be made.
bool SameFile(const std::string& a, const std::string& b);

// Written to a uniquely named temporary file in the target's folder and
// renamed over the target by Commit, so that the target holds either its old
// content or the whole new one, whatever happens in between. A target that
// exists and is not a regular file (a device such as /dev/null) is written in
// place. An uncommitted temporary file is removed by the destructor.
class ReplacementFile {
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // False when the file cannot be made.
    bool Open(const std::string& path);
    FILE* stream() const { return stream_; }
    // Flushes, syncs and closes the file; false when anything written failed.
    bool Finish();
    // Renames the finished file over the target; false on failure.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

  private:
    std::string target_;
    std::string temp_;  // empty when writing in place
    FILE* stream_ = nullptr;
    bool finished_ = false;
};

// Opened for appending. Unless it is kept, it is cut back to the length it
// had when opened (or removed when Open made it) by Rollback or, at the
// latest, by the destructor.
class AppendedFile {
  public:
    AppendedFile() = default;
    AppendedFile(const AppendedFile&) = delete;
    AppendedFile& operator=(const AppendedFile&) = delete;
    ~AppendedFile();

    bool Open(const std::string& path);
    FILE* stream() const { return stream_; }
    // Flushes and closes the file; false when anything written failed.
    bool Finish();
    // Keeps what was appended.
    void Keep() { path_.clear(); }
    // Puts the file back as it was before Open.
    void Rollback();

  private:
    std::string path_;
    FILE* stream_ = nullptr;
    bool existed_ = false;
    bool regular_ = false;
    off_t former_size_ = 0;
};

}  // namespace kestrane

#endif
