// What the programs write is never what they read, and is written whole or
// not at all: inputs named as outputs are refused before anything is
// written, pairs of outputs replace their files together, a report that
// cannot be written is a failure, temporary files fit the folder's limit on
// names and go on a signal, names with control characters leave readable
// files, and warnings go to standard error only.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "example_data.h"
#include "io/output_files.h"
#include "run_util.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::RunTrainer;
using testutil::TempDir;

namespace {

namespace fs = std::filesystem;

// The names in a folder, sorted, with every file's content.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadFile(entry.path().string()) : std::string("<not a file>");
    return files;
}

// A folder with a training file, the tree grown on it, a test file, a forest
// and a label map, for the programs to be given as inputs.
class Inputs {
  public:
    Inputs() {
        dir_.write("train.txt", testdata::TwoShapes());
        dir_.write("test.txt", testdata::TwoShapes());
        dir_.write("names.labels", "1\trise\n2\tfall\n");
        RunTrainer({"train.txt", "2", "8", "8", "6", "1"}, dir_.path());
        RunProgram(KESTRANE_FOREST_BIN, {"--trees", "3", "train.txt", "2", "8", "8", "6"},
                   dir_.path());
        fs::create_hard_link(dir_.file("test.txt"), dir_.file("test-link.txt"));
        fs::create_symlink("train.txt", dir_.file("train-symlink.txt"));
    }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
};

TEST(InputsAreNeverOutputs, EveryProgramRefusesBeforeItWrites) {
    Inputs inputs;
    const std::string& cwd = inputs.dir().path();
    struct Case {
        const char* program;
        std::vector<std::string> args;
        // The end of standard output for the trainer, the whole of standard
        // error for the others.
        std::string out;
    };
    const std::vector<Case> cases = {
        {KESTRANE_BIN,
         {"train.txt", "2", "8", "8", "6", "1", "10", "10", "train.txt"},
         "Error!! An output file is the training file.\n"},
        {KESTRANE_BIN,
         {"train.txt", "2", "8", "8", "6", "1", "10", "10", "t.txt", "./train.txt"},
         "Error!! An output file is the training file.\n"},
        {KESTRANE_BIN,
         {"train-symlink.txt", "2", "8", "8", "6", "1", "10", "10", "train.txt"},
         "Error!! An output file is the training file.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"tree.txt", "test.txt", "all", "tree.txt"},
         "Error!! Output file tree.txt is the model file.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"tree.txt", "test.txt", "all", "test-link.txt"},
         "Error!! Output file test-link.txt is the test file.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"--labels", "names.labels", "tree.txt", "test.txt", "all", "names.labels"},
         "Error!! Output file names.labels is the label map.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"--votes", "test.txt", "forest.txt", "test.txt", "all", "p.txt"},
         "Error!! Output file test.txt is the test file.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"--votes", "forest.txt", "forest.txt", "test.txt"},
         "Error!! Output file forest.txt is the model file.\n"},
        {KESTRANE_SHOW_BIN,
         {"tree.txt", "train.txt", "8", "train-symlink.txt"},
         "Error!! Output file train-symlink.txt is the training file.\n"},
        {KESTRANE_FOREST_BIN,
         {"--trees", "2", "train.txt", "2", "8", "8", "6", "train-symlink.txt"},
         "Error!! Output file train-symlink.txt is the training file.\n"},
        {KESTRANE_CONVERT_BIN,
         {"test.txt", "test-link.txt"},
         "Error!! Input file and output file are the same file: test-link.txt.\n"},
        {KESTRANE_CBF_BIN,
         {"train.txt", "./train.txt"},
         "Error!! Train_File and Test_File name the same file.\n"},
    };
    const auto before = Contents(cwd);
    for (const auto& c : cases) {
        const auto r = RunProgram(c.program, c.args, cwd);
        const std::string shown = fs::path(c.program).filename().string() + " " + c.args.back();
        EXPECT_EQ(r.exit_code, 1) << shown;
        if (std::string(c.program) == KESTRANE_BIN) {
            ASSERT_GE(r.out.size(), c.out.size()) << shown << ": " << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << shown;
        } else {
            EXPECT_EQ(r.out, "") << shown;
            EXPECT_EQ(r.err, c.out) << shown;
        }
        EXPECT_EQ(Contents(cwd), before) << shown;
    }
}

// Two finished files over two targets: a failure to rename the second puts
// the first back as it was, whether it existed or not.
TEST(CommitTogether, AFailureAfterTheFirstRenamePutsItBack) {
    for (const bool first_existed : {true, false}) {
        SCOPED_TRACE(first_existed);
        TempDir dir;
        if (first_existed) dir.write("first.txt", "old first\n");
        dir.write("second.txt", "old second\n");
        {
            ReplacementFile first, second;
            ASSERT_TRUE(first.Open(dir.file("first.txt")));
            ASSERT_TRUE(second.Open(dir.file("second.txt")));
            fputs("new first\n", first.stream());
            fputs("new second\n", second.stream());
            ASSERT_TRUE(first.Finish());
            ASSERT_TRUE(second.Finish());
            // The second target turns into a folder that holds a file: no
            // file can be renamed over it.
            fs::remove(dir.file("second.txt"));
            fs::create_directory(dir.file("second.txt"));
            dir.write("second.txt/inside", "x");
            EXPECT_FALSE(CommitTogether({&first, &second}));
        }
        if (first_existed) {
            EXPECT_EQ(ReadFile(dir.file("first.txt")), "old first\n");
        } else {
            EXPECT_FALSE(FileExists(dir.file("first.txt")));
        }
        // Nothing else is left behind: no temporary file, no former file.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names.size(), first_existed ? 2u : 1u);
    }
}

TEST(CommitTogether, BothReplaceTheirTargets) {
    TempDir dir;
    dir.write("a.txt", "old a\n");
    ReplacementFile a, b;
    ASSERT_TRUE(a.Open(dir.file("a.txt")));
    ASSERT_TRUE(b.Open(dir.file("b.txt")));
    fputs("new a\n", a.stream());
    fputs("new b\n", b.stream());
    ASSERT_TRUE(a.Finish() && b.Finish());
    EXPECT_TRUE(CommitTogether({&a, &b}));
    EXPECT_EQ(ReadFile(dir.file("a.txt")), "new a\n");
    EXPECT_EQ(ReadFile(dir.file("b.txt")), "new b\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A report that cannot be written (standard output on a full device) is a
// failure, and the files stay as they were.
TEST(Reports, AnUnwritableReportLeavesTheFilesAsTheyWere) {
    Inputs inputs;
    const std::string& cwd = inputs.dir().path();
    inputs.dir().write("p.txt", "old predictions\n");
    inputs.dir().write("v.txt", "old votes\n");
    inputs.dir().write("pic.svg", "old picture\n");
    const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
        {KESTRANE_CLASSIFY_BIN, {"--votes", "v.txt", "forest.txt", "test.txt", "all", "p.txt"}},
        {KESTRANE_SHOW_BIN, {"tree.txt", "train.txt", "8", "pic.svg"}},
        {KESTRANE_FOREST_BIN, {"--trees", "2", "train.txt", "2", "8", "8", "6", "forest.txt"}},
        {KESTRANE_CONVERT_BIN, {"test.txt", "p.txt"}},
        {KESTRANE_BIN, {"train.txt", "2", "8", "8", "6", "1"}},
    };
    const auto before = Contents(cwd);
    for (const auto& run : runs) {
        const auto r = RunProgram(run.first, run.second, cwd, "7", "/dev/full");
        EXPECT_EQ(r.exit_code, 1) << run.first;
        EXPECT_EQ(Contents(cwd), before) << run.first;
    }
}

// While one run holds the lock of its outputs' folders, another run on any
// of them waits: the other process takes the lock only once it is let go.
TEST(OutputLock, ASecondRunWaitsForTheFirst) {
    TempDir dir;
    fs::create_directory(dir.file("other"));
    const std::string marker = dir.file("taken");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The other run is started before the lock is taken, so that it holds
    // none of this one's open folders.
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        char c = 0;
        if (read(go[0], &c, 1) != 1) _exit(1);
        OutputLock second({dir.file("a.txt")});  // one of the same folders
        testutil::WriteFile(marker, "taken");
        _exit(0);
    }
    close(go[0]);
    {
        OutputLock held({dir.file("other/b.txt"), dir.file("a.txt")});
        ASSERT_EQ(write(go[1], "x", 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(FileExists(marker));
    }
    close(go[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(FileExists(marker));
}

TEST(TemporaryFiles, LongNamesFitTheFoldersLimit) {
    TempDir dir;
    dir.write("two.txt", testdata::TwoShapes());
    const std::string tree(250, 't');
    const auto r = RunTrainer({"two.txt", "2", "8", "8", "6", "1", "10", "10", tree}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(FileExists(dir.file(tree)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// A forest that is ended by a signal leaves no temporary file; on SIGINT it
// stops by itself (writing the trees it finished beside, see
// ForestProgram.InterruptedWritesTheTreesItFinished) with status 1.
TEST(TemporaryFiles, ASignalRemovesThem) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        dir.write("two.txt", testdata::TwoShapes());
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(KESTRANE_FOREST_BIN, "kestrane-forest", "--trees", "1000000", "two.txt", "2", "8",
                  "8", "6", "f.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once its temporary file is there, the forest is stopped.
        auto temporary = [&] {
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                if (entry.path().filename().string().rfind(".f.txt.", 0) == 0) return true;
            }
            return false;
        };
        for (int wait = 0; wait < 2000 && !temporary(); wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(temporary());
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        if (signal_number == SIGINT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal_number);
        }
        EXPECT_FALSE(temporary());
        EXPECT_FALSE(FileExists(dir.file("f.txt")));
    }
}

// A training file whose name holds a line break gives a tree file that
// reads back, and a forest file as well; the name is written escaped.
TEST(ControlCharacters, NamesAreWrittenEscaped) {
    TempDir dir;
    const std::string name = "two\nlines\x1b[31m.txt";
    dir.write(name, testdata::TwoShapes());
    auto r = RunTrainer({name, "2", "8", "8", "6", "1"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string tree = ReadFile(dir.file("tree.txt"));
    EXPECT_NE(tree.find(";command = kestrane two\\x0alines\\x1b[31m.txt 2 8 8 6 1 \n"),
              std::string::npos)
        << tree;
    EXPECT_NE(tree.find("; cmd = kestrane two\\x0alines\\x1b[31m.txt 2 8 8 6 1\n"),
              std::string::npos);
    EXPECT_EQ(RunProgram(KESTRANE_CLASSIFY_BIN, {"tree.txt", name}, dir.path()).exit_code, 0);
    r = RunProgram(KESTRANE_FOREST_BIN, {"--trees", "2", name, "2", "8", "8", "6"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Training file two\\x0alines\\x1b[31m.txt: 8 series"), std::string::npos)
        << r.out;
    EXPECT_EQ(RunProgram(KESTRANE_CLASSIFY_BIN, {"forest.txt", name}, dir.path()).exit_code, 0);
}

// Warnings of what looks like a mistake go to standard error; standard
// output and the files are what they are without them.
TEST(Warnings, GoToStandardErrorOnly) {
    Inputs inputs;
    const TempDir& dir = inputs.dir();
    const std::string err = dir.file("err.txt");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string warning;
    };
    dir.write("other.txt", "1 1 2 3\n7 3 2 1\n");
    const std::vector<Case> cases = {
        {KESTRANE_BIN,
         {"train.txt", "3", "8", "8", "6", "1"},
         "Warning: Number_of_Class is 3, but the training file holds 2 labels; the tree is grown "
         "for 3 classes.\n"},
        {KESTRANE_BIN,
         {"train.txt", "2", "8", "8", "6", "1", "t.txt", "time2.txt"},
         "Warning: R \"t.txt\" is not a whole number; it is read as 0.\n"
         "Warning: top_k \"time2.txt\" is not a whole number; it is read as 0.\n"
         "Warning: top_k is 0: no candidate is measured, so the tree will be empty.\n"
         "Warning: R is 0: no masking round is run, so every word scores 0 and the lowest SAX "
         "words are measured.\n"},
        {KESTRANE_FOREST_BIN,
         {"--trees", "2", "train.txt", "4", "8", "8", "6", "f.txt"},
         "Warning: Number_of_Class is 4, but the training file holds 2 labels; the trees are "
         "grown for 4 classes.\n"},
        {KESTRANE_CLASSIFY_BIN,
         {"tree.txt", "other.txt"},
         "Warning: 1 of the 2 test series have labels the model never saw (7); they count as "
         "wrong.\n"
         "Warning: 2 of the 2 test series are of another length than the training series (of "
         "length 24).\n"},
    };
    for (const auto& c : cases) {
        const auto r = testutil::RunProgramWithError(c.program, c.args, dir.path(), err);
        EXPECT_EQ(ReadFile(err), c.warning) << c.args.front();
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    // Ordinary runs warn of nothing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tree.txt", "test.txt"},
          std::vector<std::string>{"forest.txt", "test.txt"}}) {
        testutil::RunProgramWithError(KESTRANE_CLASSIFY_BIN, args, dir.path(), err);
        EXPECT_EQ(ReadFile(err), "");
    }
}

}  // namespace
