// Output files that are never left half written: a file that replaces its
// target only once it is complete, files that replace their targets together
// or not at all, a file appended to that can be cut back to its former
// length, and a lock under which two runs on the same outputs commit one
// after the other.
#ifndef KESTRANE_IO_OUTPUT_FILES_H
#define KESTRANE_IO_OUTPUT_FILES_H

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrane {

// True when both paths name the same file: the same existing file (hard and
// symbolic links included), or the same place for files still to be made.
bool SameFile(const std::string& a, const std::string& b);

// A file a program reads or writes, and what its messages call it ("the test
// file", "the predictions file").
struct ProgramFile {
    std::string path;
    std::string name;
};

// Throws Error(code, "Error!! Output file PATH is NAME.") for the first
// output that is the same file (SameFile) as an input or as an earlier
// output, so that no program writes over what it reads or writes one file
// twice. Outputs and inputs with an empty path are passed over.
void RefuseOutputsThatAreInputs(const std::vector<ProgramFile>& inputs,
                                const std::vector<ProgramFile>& outputs, int code);

// Written to a uniquely named temporary file in the target's folder (a name
// that fits the folder's limit on names) and renamed over the target by
// Commit, so that the target holds either its old content or the whole new
// one, whatever happens in between. A target that exists and is not a regular
// file (a device such as /dev/null) is written in place. An uncommitted
// temporary file is removed by the destructor, and by a program that
// RemoveTemporariesOnSignals when it is interrupted.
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
    friend bool CommitTogether(const std::vector<ReplacementFile*>& files);
    std::string target_;
    std::string temp_;  // empty when writing in place
    int slot_ = -1;     // where a signal finds temp_ to remove it
    FILE* stream_ = nullptr;
    bool finished_ = false;
};

// Renames finished files over their targets together: when one cannot be,
// those already renamed are put back (their former file, or no file where
// there was none), every temporary file stays for the destructors to remove,
// and the result is false.
bool CommitTogether(const std::vector<ReplacementFile*>& files);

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

// While it lives, an exclusive lock on the folders of the given paths (each
// once, in one order for every program, so that two runs never wait on each
// other in a circle): a program takes it before it reads what it will
// replace or append to and keeps it until its outputs are committed, so that
// two runs on the same outputs leave one run's complete set. A folder that
// cannot be opened or locked is passed over.
class OutputLock {
  public:
    explicit OutputLock(const std::vector<std::string>& paths);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

  private:
    std::vector<int> folders_;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of
// uncommitted replacement files before the process ends by the signal. For a
// program's entry.
void RemoveTemporariesOnSignals();

// Puts handler (with flags) in the place of signal_number's action, keeping
// the action it had in *former when former is given; a signal the caller of
// the program ignores stays ignored (false, only *former set).
bool ReplaceSignalAction(int signal_number, void (*handler)(int), int flags,
                         struct sigaction* former = nullptr);

}  // namespace kestrane

#endif
