// What every program does alike, run as built: --help and -h, --version,
// options before or after the positionals up to "--", unknown options,
// errors on standard error naming their file with a hint where the mistake
// is a common one, output paths checked before any work, the forest's
// status line on a terminal and --quiet, and an interrupted run.
#include <pty.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "example_data.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* binary;
    const char* name;
};

const std::vector<Program>& AllPrograms() {
    static const std::vector<Program> programs = {{KESTRANE_BIN, "kestrane"},
                                                  {KESTRANE_CLASSIFY_BIN, "kestrane-classify"},
                                                  {KESTRANE_CONVERT_BIN, "kestrane-convert"},
                                                  {KESTRANE_FOREST_BIN, "kestrane-forest"},
                                                  {KESTRANE_SHOW_BIN, "kestrane-show"},
                                                  {KESTRANE_CBF_BIN, "kestrane-make-cbf"}};
    return programs;
}

bool IsTrainer(const char* binary) {
    return std::string(binary) == KESTRANE_BIN;
}

// A folder with a training file (two.txt), the tree (tree.txt) and a forest
// (forest.txt) grown on it, an archive file (two.ts), and a folder (sub).
class Conventions : public testing::Test {
  protected:
    void SetUp() override {
        dir.write("two.txt", testdata::TwoShapes());
        dir.write("two.ts", "@problemName two\n@classLabel true 1 2\n@data\n1,2,3,4,5,6:1\n");
        fs::create_directory(dir.file("sub"));
        ASSERT_EQ(
            RunProgram(KESTRANE_BIN, {"two.txt", "2", "8", "8", "6", "1"}, dir.path()).exit_code,
            0);
        ASSERT_EQ(RunProgram(KESTRANE_FOREST_BIN, {"--trees", "2", "two.txt", "2", "8", "8", "6"},
                             dir.path())
                      .exit_code,
                  0);
        fs::remove(dir.file("time.txt"));
    }
    // The names in the folder with their contents.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            contents[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
        }
        return contents;
    }
    TempDir dir;
};

TEST_F(Conventions, HelpPrintsTheUsageOnStandardOutputWithStatusZero) {
    for (const Program& p : AllPrograms()) {
        // Asked for alone, after other words, or after a mistake: help wins.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--help"}, {"-h"}, {"two.txt", "--help"}, {"--bogus", "-h"}}) {
            const std::string shown = std::string(p.name) + " " + args.back();
            const auto r = RunProgram(p.binary, args, dir.path());
            EXPECT_EQ(r.exit_code, 0) << shown;
            EXPECT_EQ(r.err, "") << shown;
            if (IsTrainer(p.binary)) {
                // The trainer's usage is its fixed text.
                EXPECT_EQ(r.out, ErrorText(ERR_USAGE)) << shown;
            } else {
                EXPECT_EQ(r.out.rfind(std::string(" == Syntax ==\n ") + p.name + "  ", 0), 0u)
                    << shown << "\n"
                    << r.out;
                EXPECT_NE(r.out.find(" --help, -h "), std::string::npos) << shown;
            }
        }
        // After "--", --help is a positional word like any other.
        const auto r = RunProgram(p.binary, {"--", "--help"}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << p.name;
        EXPECT_NE((IsTrainer(p.binary) ? r.out : r.err).find(" Please check the input parameters."),
                  std::string::npos)
            << p.name;
    }
}

TEST_F(Conventions, VersionIsTheSameEverywhereWhereverItStands) {
    const std::string version = Version();
    ASSERT_FALSE(version.empty());
    for (const Program& p : AllPrograms()) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"--version"}, {"two.txt", "--version"}}) {
            const auto r = RunProgram(p.binary, args, dir.path());
            EXPECT_EQ(r.exit_code, 0) << p.name;
            EXPECT_EQ(r.out, std::string(p.name) + " " + version + "\n");
            EXPECT_EQ(r.err, "") << p.name;
        }
    }
}

// Too few arguments: the usage, with status 1; the trainer's on standard
// output (its fixed text), the others' on standard error.
TEST_F(Conventions, TooFewArgumentsGiveTheUsageWithStatusOne) {
    for (const Program& p : AllPrograms()) {
        const auto r = RunProgram(p.binary, {"two.txt"}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << p.name;
        if (IsTrainer(p.binary)) {
            EXPECT_EQ(r.out, ErrorText(ERR_USAGE));
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "") << p.name;
            EXPECT_EQ(r.err.rfind(" Please check the input parameters.\n\n == Syntax ==\n", 0), 0u)
                << p.name << "\n"
                << r.err;
        }
    }
}

TEST_F(Conventions, AnUnknownOptionIsRefusedByItsName) {
    for (const Program& p : AllPrograms()) {
        const auto r = RunProgram(p.binary, {"two.txt", "--bogus", "x"}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << p.name;
        const std::string said = "Error!! Unknown option --bogus.\n";
        EXPECT_EQ(r.err.substr(0, said.size()), said) << p.name << "\n" << r.err;
        // The trainer says it in its fixed text, the usage.
        EXPECT_EQ(r.out, IsTrainer(p.binary) ? ErrorText(ERR_USAGE) : "") << p.name;
    }
}

// A run that fails: the program, its arguments and all it must print on
// standard error.
struct ErrorCase {
    const char* binary;
    std::vector<std::string> args;
    std::string err;
};

// Runs each case in cwd: status 1, its text on standard error, and (but for
// the trainer, whose fixed texts stay on standard output) nothing on
// standard output.
void ExpectErrors(const std::vector<ErrorCase>& cases, const std::string& cwd) {
    for (const ErrorCase& c : cases) {
        const auto r = RunProgram(c.binary, c.args, cwd);
        const std::string shown =
            fs::path(c.binary).filename().string() + " " + c.args[0] + " " + c.args[1];
        EXPECT_EQ(r.exit_code, 1) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        if (!IsTrainer(c.binary)) {
            EXPECT_EQ(r.out, "") << shown;
        }
    }
}

// A missing input's error: on standard error, naming the path; the trainer
// keeps its fixed text on standard output and names the file on standard
// error.
TEST_F(Conventions, AMissingFileIsNamedOnStandardError) {
    ExpectErrors(
        {
            {KESTRANE_BIN,
             {"none.txt", "2", "8", "8", "6", "1"},
             "Error!! Input file none.txt not found.\n"},
            {KESTRANE_CLASSIFY_BIN,
             {"none.txt", "two.txt"},
             "Error!! Tree file none.txt can't be opened.\n"},
            {KESTRANE_CLASSIFY_BIN,
             {"tree.txt", "none.txt"},
             "Error!! Test file none.txt can't be opened.\n"},
            {KESTRANE_CONVERT_BIN,
             {"none.ts", "out.txt"},
             "Error!! Input file none.ts can't be opened.\n"},
            {KESTRANE_FOREST_BIN,
             {"none.txt", "2", "8", "8", "6"},
             "Error!! Train file none.txt can't be opened.\n"},
            {KESTRANE_SHOW_BIN,
             {"none.txt", "two.txt"},
             "Error!! Tree file none.txt can't be opened.\n"},
            {KESTRANE_SHOW_BIN,
             {"tree.txt", "none.txt"},
             "Error!! Train file none.txt can't be opened.\n"},
        },
        dir.path());
    const auto r = RunProgram(KESTRANE_BIN, {"none.txt", "2", "8", "8", "6", "1"}, dir.path());
    const std::string fixed = "Error!! Input file  not found.";
    ASSERT_GE(r.out.size(), fixed.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - fixed.size()), fixed);
}

// The trainer's errors without a file to name are repeated on standard error
// when standard output goes elsewhere, so that a log file hides none.
TEST_F(Conventions, TheTrainerRepeatsItsErrorsOnStandardError) {
    const auto r = RunProgram(KESTRANE_BIN, {"two.txt", "2", "8", "4", "6", "1"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Error!! Max_Length < Min_Length.\n");
    EXPECT_EQ(r.err, r.out);
}

// Hints where the mistake is plain: an archive file where series are
// expected, a model where series are.
TEST_F(Conventions, CommonMistakesGetAHint) {
    const std::string convert =
        "Hint: two.ts is an archive file (.ts): convert it first, kestrane-convert two.ts "
        "two.txt, and give two.txt here.\n";
    ExpectErrors(
        {
            {KESTRANE_BIN,
             {"two.ts", "2", "1", "6", "5", "1"},
             "Error!! Input file two.ts has a token that is not a number at line 1.\n" + convert},
            {KESTRANE_FOREST_BIN,
             {"two.ts", "2", "1", "6", "5"},
             "Error!! Train file two.ts has a token that is not a number at line 1.\n" + convert},
            {KESTRANE_CLASSIFY_BIN,
             {"tree.txt", "two.ts"},
             "Error!! Test file two.ts has a token that is not a number at line 1.\n" + convert},
            {KESTRANE_SHOW_BIN,
             {"tree.txt", "two.ts", "1"},
             "Error!! Train file two.ts has a token that is not a number at line 1.\n" + convert},
            {KESTRANE_CLASSIFY_BIN,
             {"tree.txt", "forest.txt"},
             "Error!! Test file forest.txt has a token that is not a number at line 1.\n"
             "Hint: forest.txt is a forest file, not series: give the series file here.\n"},
            {KESTRANE_FOREST_BIN,
             {"tree.txt", "2", "8", "8", "6"},
             "Error!! Train file tree.txt has a token that is not a number at line 1.\n"
             "Hint: tree.txt is a tree file, not series: give the series file here.\n"},
        },
        dir.path());
    // A forest where a tree is drawn is no mistake: kestrane-show draws its
    // summary.
    const auto r = RunProgram(KESTRANE_SHOW_BIN, {"forest.txt", "two.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Picture written to forest.svg (", 0), 0u) << r.out;
}

// Options stand anywhere before "--": after the positionals too; after
// "--", a word that looks like one is positional.
TEST_F(Conventions, OptionsMayFollowThePositionals) {
    dir.write("map.labels", "1\tup\n2\tdown\n");
    auto r = RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "two.txt", "--labels", "map.labels"},
                        dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("    up  down\n"), std::string::npos) << r.out;
    // An option that lost its value is refused, never taken as a file.
    r = RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", "two.txt", "all", "--labels"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error!! --labels needs a value.\n");
    EXPECT_FALSE(FileExists(dir.file("--labels")));

    r = RunProgram(KESTRANE_FOREST_BIN, {"two.txt", "2", "8", "8", "6", "f.txt", "--trees=3"},
                   dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("kestrane-forest: 3 trees", 0), 0u) << r.out;

    r = RunProgram(KESTRANE_FOREST_BIN, {"--", "--trees", "2", "8", "8", "6"}, dir.path());
    EXPECT_EQ(r.err, "Error!! Train file --trees can't be opened.\n");
}

// --quiet silences progress; the programs without any take it and print
// what they printed, so that a script may pass it to every program. A switch
// takes no value.
TEST_F(Conventions, QuietIsTakenByEveryProgramThatIsNotTheTrainer) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
        {KESTRANE_CLASSIFY_BIN, {"tree.txt", "two.txt"}},
        {KESTRANE_CONVERT_BIN, {"two.ts", "two_converted.txt"}},
        {KESTRANE_SHOW_BIN, {"tree.txt", "two.txt"}},
    };
    for (const auto& run : runs) {
        const auto plain = RunProgram(run.first, run.second, dir.path());
        std::vector<std::string> quiet = run.second;
        quiet.insert(quiet.begin() + 1, "--quiet");
        const auto r = RunProgram(run.first, quiet, dir.path());
        EXPECT_EQ(r.exit_code, 0) << run.first << r.err;
        EXPECT_EQ(r.out, plain.out) << run.first;
        quiet[1] = "--quiet=yes";
        const auto valued = RunProgram(run.first, quiet, dir.path());
        EXPECT_EQ(valued.exit_code, 1);
        EXPECT_EQ(valued.err, "Error!! --quiet takes no value.\n");
    }
}

// The trainer's sixth argument is its Step: a number where the forest takes
// its output file's name is that mistake, refused before anything is read
// or written.
TEST_F(Conventions, TheForestRefusesANumberForItsFileName) {
    const auto before = Contents();
    for (const char* name : {"1", "5", "-2"}) {
        const auto r =
            RunProgram(KESTRANE_FOREST_BIN, {"two.txt", "2", "8", "8", "6", name}, dir.path());
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, std::string("Error!! The forest file's name ") + name +
                             " is a number: kestrane-forest has no Step argument (the trainer's "
                             "sixth); give the step as --step " +
                             name + ", and the forest file's name, if any, after Min_Length.\n");
    }
    EXPECT_EQ(Contents(), before);
}

// An output that cannot be made is refused before any reading or search:
// nothing of a run is printed, no file is made or changed.
TEST_F(Conventions, AnUnwritableOutputIsRefusedBeforeAnySearch) {
    struct Case {
        const char* binary;
        std::vector<std::string> args;  // OUT: the output's place
    };
    const std::vector<Case> cases = {
        {KESTRANE_BIN, {"two.txt", "2", "8", "8", "6", "1", "10", "10", "OUT"}},
        {KESTRANE_BIN, {"two.txt", "2", "8", "8", "6", "1", "10", "10", "t.txt", "OUT"}},
        {KESTRANE_CLASSIFY_BIN, {"tree.txt", "two.txt", "all", "OUT"}},
        {KESTRANE_CLASSIFY_BIN, {"--votes", "OUT", "forest.txt", "two.txt"}},
        {KESTRANE_CONVERT_BIN, {"two.ts", "OUT"}},
        {KESTRANE_FOREST_BIN, {"two.txt", "2", "8", "8", "6", "OUT"}},
        {KESTRANE_SHOW_BIN, {"tree.txt", "two.txt", "8", "OUT"}},
        {KESTRANE_CBF_BIN, {"a.txt", "OUT"}},
        {KESTRANE_CBF_BIN, {"OUT", "b.txt"}},
    };
    const std::vector<std::pair<std::string, std::string>> places = {
        {"no/out.txt", "the folder no does not exist"},
        {"sub", "it is a folder"},
        {"two.txt/out.txt", "two.txt is not a folder"}};
    const auto before = Contents();
    for (const Case& c : cases) {
        for (const auto& place : places) {
            std::vector<std::string> args = c.args;
            for (std::string& a : args)
                if (a == "OUT") a = place.first;
            const auto r = RunProgram(c.binary, args, dir.path());
            const std::string shown = fs::path(c.binary).filename().string() + " " + place.first;
            EXPECT_EQ(r.exit_code, 1) << shown;
            EXPECT_EQ(r.err, "Error!! Output file " + place.first +
                                 " can't be opened: " + place.second + ".\n")
                << shown;
            // The trainer's fixed text, before its header and search.
            EXPECT_EQ(r.out, IsTrainer(c.binary) ? "Error!! Output file  can't be opened.\n" : "")
                << shown;
            EXPECT_EQ(Contents(), before) << shown;
        }
    }
}

// Starts program in cwd (KESTRANE_SEED 7) with its standard output and
// error on the given descriptors, which the caller closes; its process id.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, int out, int err) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        setenv("KESTRANE_SEED", "7", 1);
        const std::string name = fs::path(program).filename().string();
        std::vector<char*> argv = {const_cast<char*>(name.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int Create(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// Runs program with its standard error on a terminal (a pseudo-terminal)
// and standard output into out_path; what the terminal showed.
std::string RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::string& out_path, int* exit_code) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "";
    const int out = Create(out_path);
    const pid_t pid = Start(program, args, cwd, out, slave);
    close(out);
    close(slave);
    std::string shown;
    char buf[4096];
    ssize_t n;
    // Read until the program's end closes the terminal (EIO).
    while ((n = read(master, buf, sizeof buf)) > 0)
        shown.append(buf, static_cast<size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

TEST_F(Conventions, TheForestShowsItsStatusOnATerminalUnlessQuiet) {
    const std::vector<std::string> args = {"--trees", "3", "two.txt", "2", "8", "8", "6", "f.txt"};
    int code = -1;
    const std::string shown =
        RunOnTerminal(KESTRANE_FOREST_BIN, args, dir.path(), dir.file("out"), &code);
    EXPECT_EQ(code, 0);
    // Rewritten in place, with the totals, the time and the time left; taken
    // away at the end.
    EXPECT_NE(shown.find("\rtree 1/3 \xC2\xB7 "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s \xC2\xB7 about "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rtree 3/3 \xC2\xB7 "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
    const std::string out = ReadFile(dir.file("out"));
    EXPECT_NE(out.find("\nTree 2  "), std::string::npos) << out;

    // Not on a terminal: standard error holds nothing, standard output what
    // it held.
    const auto piped = RunProgram(KESTRANE_FOREST_BIN, args, dir.path());
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(testutil::MaskTimes(piped.out), testutil::MaskTimes(out));

    // Quiet: no status line and no line per tree; the rest as it was.
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    EXPECT_EQ(RunOnTerminal(KESTRANE_FOREST_BIN, quiet, dir.path(), dir.file("quiet"), &code), "");
    EXPECT_EQ(code, 0);
    std::string expected;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Tree ", 0) != 0) expected += line + "\n";
    EXPECT_EQ(testutil::MaskTimes(ReadFile(dir.file("quiet"))), testutil::MaskTimes(expected));
}

TEST_F(Conventions, TheTrainerShowsItsNodesOnATerminal) {
    const std::vector<std::string> args = {"two.txt", "2", "8", "8", "6", "1"};
    int code = -1;
    const std::string shown = RunOnTerminal(KESTRANE_BIN, args, dir.path(), dir.file("out"), &code);
    EXPECT_EQ(code, 0);
    // Before each node's search: the node, the nodes waiting, the time;
    // taken away at the end.
    EXPECT_EQ(shown.rfind("\rnode 1 (0 queued) \xC2\xB7 ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" s\x1b[K"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;
    // Standard output is what it is without a terminal.
    const auto piped = RunProgram(KESTRANE_BIN, args, dir.path());
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(testutil::MaskTimes(piped.out), testutil::MaskTimes(ReadFile(dir.file("out"))));
}

// Starts program in cwd with standard output and error into the files out
// and err there, waits until standard output holds mark, sends SIGINT and
// waits for its end; its status.
int InterruptWhenPrinted(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& mark) {
    const std::string out_path = cwd + "/out";
    const int out = Create(out_path), err = Create(cwd + "/err");
    const pid_t pid = Start(program, args, cwd, out, err);
    close(out);
    close(err);
    for (int wait = 0; wait < 6000 && ReadFile(out_path).find(mark) == std::string::npos; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// On SIGINT the forest writes the trees it finished, in tree order, to a
// forest file of their own beside its own, which stays as it was; it says so
// and ends with status 1.
TEST_F(Conventions, AnInterruptedForestWritesTheTreesItFinished) {
    dir.write("f.txt", "old forest\n");
    const int status = InterruptWhenPrinted(
        KESTRANE_FOREST_BIN, {"--trees", "1000000", "two.txt", "2", "8", "8", "6", "f.txt"},
        dir.path(), "\nTree      1  ");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir.file("f.txt")), "old forest\n");
    const std::string err = ReadFile(dir.file("err"));
    const std::string out = ReadFile(dir.file("out"));
    // As many trees as were reported, at least the two waited for.
    const size_t reported = std::count(out.begin(), out.end(), '\n') - 3;
    ASSERT_GE(reported, 2u) << out;
    EXPECT_EQ(err, "Interrupted: the " + std::to_string(reported) +
                       " of 1000000 trees finished first (0 to " + std::to_string(reported - 1) +
                       ") are written to f.txt.partial, a forest file of their own; f.txt is as "
                       "it was.\n");
    // kestrane-classify takes it as any forest.
    const auto classified =
        RunProgram(KESTRANE_CLASSIFY_BIN, {"f.txt.partial", "two.txt"}, dir.path());
    EXPECT_EQ(classified.exit_code, 0) << classified.err;
    EXPECT_NE(classified.out.find("Accuracy = "), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// On SIGINT the trainer says it was interrupted and ends by the signal, its
// outputs as they were.
TEST_F(Conventions, AnInterruptedTrainerSaysSo) {
    ASSERT_EQ(
        RunProgram(KESTRANE_CBF_BIN, {"cbf.txt", "cbf_test.txt", "400", "1"}, dir.path()).exit_code,
        0);
    dir.write("tree.txt", "old tree\n");
    const int status = InterruptWhenPrinted(KESTRANE_BIN, {"cbf.txt", "3", "1200", "128", "5", "1"},
                                            dir.path(), "rand seed=");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(ReadFile(dir.file("err")), "\nInterrupted: the run is stopped.\n");
    EXPECT_EQ(ReadFile(dir.file("tree.txt")), "old tree\n");
    EXPECT_FALSE(FileExists(dir.file("time.txt")));
}

}  // namespace
