// Helpers shared by the tests: temporary folders, files, running the built
// program, and capturing what a function prints.
#ifndef KESTRANE_TEST_UTIL_H
#define KESTRANE_TEST_UTIL_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Kestrane.h"
#include "random_walk.h"

// The tests name the core's functions and types unqualified.
using namespace kestrane;

namespace testutil {

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every place of text where pattern stands, in order, and the word of
// characters of chars that follows each (empty where none does).
struct Occurrence {
    size_t at;
    std::string after;
};
inline std::vector<Occurrence> Occurrences(const std::string& text, const std::string& pattern,
                                           const std::string& chars = "") {
    std::vector<Occurrence> found;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        const size_t from = at + pattern.size();
        const size_t to = chars.empty() ? from : text.find_first_not_of(chars, from);
        found.push_back(
            {at, text.substr(from, (to == std::string::npos ? text.size() : to) - from)});
    }
    return found;
}

inline bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrane-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        WriteFile(file(name), content);
        return file(name);
    }

  private:
    std::string path_;
};

// Sets an environment variable for the programs a test runs, until the end
// of its scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_, old_;
    bool had_ = false;
};

// The thread counts every whole run is repeated with: its bytes must not
// depend on them.
inline const std::vector<const char*>& ThreadCounts() {
    static const std::vector<const char*> counts = {"1", "2", "7"};
    return counts;
}

struct RunResult {
    int exit_code = -1;  // -1 when the process did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error, when it was not sent to a file
};

// Runs the built trainer (or another program) in cwd with the given
// arguments; KESTRANE_SEED is set to seed unless seed is null. Standard output
// is captured, or goes to the file stdout_path when one is given; standard
// error goes to the file stderr_path when one is given, else it is captured
// too.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const char* seed = "7",
                            const char* stdout_path = nullptr, const char* stderr_path = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Standard error into a file of its own, read back afterwards: two pipes
    // read one after the other could fill and stall the program.
    std::string err_file;
    if (stderr_path == nullptr) {
        char pattern[] = "/tmp/kestrane-stderr-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) return {};
        close(fd);
        err_file = pattern;
        stderr_path = err_file.c_str();
    }
    pid_t pid = fork();
    if (pid == 0) {
        int out = stdout_path ? open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : fds[1];
        if (out < 0) _exit(127);
        dup2(out, 1);
        close(fds[0]);
        close(fds[1]);
        int err = open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (seed)
            setenv("KESTRANE_SEED", seed, 1);
        else
            unsetenv("KESTRANE_SEED");
        // The program is named by its plain name, as a user would call it,
        // so that outputs do not depend on the build folder.
        std::string name = std::filesystem::path(program).filename().string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(name.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    RunResult r;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (!err_file.empty()) {
        r.err = ReadFile(err_file);
        unlink(err_file.c_str());
    }
    return r;
}

inline RunResult RunTrainer(const std::vector<std::string>& args, const std::string& cwd,
                            const char* seed = "7") {
    return RunProgram(KESTRANE_BIN, args, cwd, seed);
}

// The first line of a tree file's exact values block.
inline const std::string kExactValuesHeading =
    ";Exact values: node id, threshold, shapelet values (shortest round-trip decimals)\n";

// What write prints into a FILE.
inline std::string PrintedText(const std::function<void(FILE*)>& write) {
    FILE* f = tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    write(f);
    std::string text;
    rewind(f);
    int ch;
    while ((ch = fgetc(f)) != EOF)
        text += static_cast<char>(ch);
    fclose(f);
    return text;
}

// A tree file as the trainer writes it around the given parts: its command
// line, the labels of class ids 0, 1, ... (one blank-separated line), the
// tree size, the node rows and the data rows (whole lines each), and the
// lines of the exact values block after its heading (none: a file of the
// format without the block).
inline std::string TreeFileText(const std::string& command, const std::vector<int>& labels,
                                int tree_size, const std::string& node_rows,
                                const std::string& data_rows, const std::string& exact = "") {
    std::string local = ";Local Class:  ", real = ";Real  Class:  ";
    for (size_t c = 0; c < labels.size(); c++) {
        local += " " + std::to_string(c) + " ";
        real += " " + std::to_string(labels[c]) + " ";
    }
    return ";Shapelet Tree \n\n;random seed:1, rand()=1, rand()=2\n;command = " + command +
           " \n\n" + local + "\n" + real +
           "\n\n;Node ID class   obj  pos  len  dist_th \nTreeSize: " + std::to_string(tree_size) +
           " \n" + node_rows + "\n;Shapelet id   <data>\n" + data_rows +
           (exact.empty() ? "" : kExactValuesHeading + exact) + "\n\n; cmd = " + command +
           "\n; time =>    0.001 \n";
}

// text with the first what in it replaced by with; what must be there.
inline std::string ReplacedIn(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// A malformed model file and the line its reader must name.
struct MalformedCase {
    const char* name;
    std::string text;
    int line;
};

// Reads each case's text with a Model's Read(std::istream&, int* line,
// std::string* expected): each must fail at its line, saying what it
// expected there. after, when given, is called with the model each read
// left.
template <typename Model>
void ExpectMalformed(
    const std::vector<MalformedCase>& cases,
    const std::function<void(const Model&, const MalformedCase&)>& after = nullptr) {
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        Model model;
        int line = 0;
        std::string expected;
        EXPECT_FALSE(model.Read(in, &line, &expected)) << c.name;
        EXPECT_EQ(line, c.line) << c.name << ": " << expected;
        EXPECT_FALSE(expected.empty()) << c.name;
        if (after) after(model, c);
    }
}

// A run of a program that must fail: its arguments and exactly what it must
// print on standard error, or "" for its usage text.
struct FailingRun {
    std::vector<std::string> args;
    std::string err;
};

// Runs program (one of those that print errors on standard error) in cwd
// once per case: each must exit with status 1, print nothing on standard
// output and its text on standard error, or, for "", a text that holds
// usage. after, when given, is called after each run (to check that the run
// left the files as they were).
inline void ExpectFailures(const std::string& program, const std::vector<FailingRun>& cases,
                           const std::string& cwd, const std::string& usage,
                           const std::function<void(const FailingRun&)>& after = nullptr) {
    for (const auto& c : cases) {
        auto r = RunProgram(program, c.args, cwd);
        const std::string shown = c.args.front() + " " + c.args.back();
        EXPECT_EQ(r.exit_code, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        if (c.err.empty()) {
            EXPECT_NE(r.err.find(usage), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << shown;
        }
        if (after) after(c);
    }
}

// What fn prints on standard output; an exception of fn passes on after the
// capture has ended.
inline std::string CaptureOutput(const std::function<void()>& fn) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        fn();
    } catch (...) {
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        throw;
    }
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Replaces the seconds of every timing line by "T", so that outputs of runs
// can be compared exactly.
inline std::string MaskTimes(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        size_t eq = line.find("= ");
        bool timing = line.find(" sec") != std::string::npos || line.rfind("; time =>", 0) == 0;
        if (timing) {
            size_t cut = line.rfind("; time =>", 0) == 0 ? 9 : eq + 1;
            line = line.substr(0, cut) + " T";
        }
        out += line + "\n";
    }
    return out;
}

// Grows a tree on this thread's run state, which keeps every table of it:
// the series of training (a training file's text) with at most classes
// labels, lengths 5 to 20 at step 3, seed 1. What the run prints is dropped.
inline void GrowOnRunState(const std::string& training, int classes) {
    num_class = classes;
    num_obj = 0;
    std::istringstream count(training);
    std::string line;
    while (std::getline(count, line))
        num_obj++;
    std::istringstream in(training);
    RunParams p;
    p.min_len = 5;
    p.max_len = 20;
    p.step = 3;
    p.seed = 1;
    std::srand(1);
    CaptureOutput([&] {
        ReadTrainData(in);
        DiscoveryLoop(p);
    });
}

// Puts the run state back to empty before each unit test.
class RunStateTest : public testing::Test {
  protected:
    void SetUp() override { ResetRunState(); }
    void TearDown() override { ResetRunState(); }
};

}  // namespace testutil

#endif
