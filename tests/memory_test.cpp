// The memory budget: its setting, the threads it holds, the error when not
// even one fits, and tables sized by the labels found rather than by the
// classes asked for.
#include "core/memory.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "run_util.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::RunProgramWithError;
using testutil::ScopedEnv;
using testutil::TempDir;

namespace {

TEST(MemorySize, ReadsWholeNumbersWithOrWithoutAUnit) {
    const struct {
        const char* text;
        size_t bytes;
    } cases[] = {
        {"1", 1},
        {"1500000000", 1500000000},
        {"512M", size_t{512} << 20},
        {"512MB", size_t{512} << 20},
        {"4g", size_t{4} << 30},
        {"4Gb", size_t{4} << 30},
        {"64k", size_t{64} << 10},
        {"2T", size_t{2} << 40},
        {"16B", 16},
    };
    for (const auto& c : cases) {
        size_t bytes = 0;
        EXPECT_TRUE(kestrane::ParseMemorySize(c.text, &bytes)) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(MemorySize, RefusesAnythingElse) {
    for (const char* text : {"", "0", "0G", "M", "-1G", "1.5G", " 4G", "4G ", "4X", "4GG", "4 G",
                             "99999999999999999999", "16777216T", "0x10"}) {
        size_t bytes = 7;
        EXPECT_FALSE(kestrane::ParseMemorySize(text, &bytes)) << "'" << text << "'";
        EXPECT_EQ(bytes, 7u) << "'" << text << "'";
    }
}

TEST(MemoryBudget, AnUnreadableSettingStopsBeforeTheUsage) {
    TempDir dir;
    for (const char* setting : {"lots", "0", "1.5G", ""}) {
        ScopedEnv env("KESTRANE_MEMORY", setting);
        auto r = testutil::RunTrainer({}, dir.path());
        EXPECT_EQ(r.out, "Error!! KESTRANE_MEMORY must be a size such as 512M or 4G.\n") << setting;
        EXPECT_EQ(r.exit_code, 1) << setting;
    }
}

// A file whose search takes a few MB a thread: budgets from too small for
// one thread to enough for all of them.
class BudgetRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RunProgram(KESTRANE_WALKS_BIN, {"walks.txt", "200", "300", "3", "5"}, dir.path())
                      .exit_code,
                  0);
    }
    struct Result {
        testutil::RunResult run;
        std::string tree, err;
    };
    Result Train(const char* threads, const char* budget) {
        ScopedEnv t("KESTRANE_THREADS", threads);
        ScopedEnv m("KESTRANE_MEMORY", budget);
        std::remove(dir.file("tree.txt").c_str());
        Result r;
        r.run = RunProgramWithError(
            KESTRANE_BIN,
            {"walks.txt", "3", "200", "60", "20", "20", "4", "3", "tree.txt", "time.txt"},
            dir.path(), dir.file("err.txt"));
        r.err = ReadFile(dir.file("err.txt"));
        if (FileExists(dir.file("tree.txt"))) r.tree = MaskTimes(ReadFile(dir.file("tree.txt")));
        return r;
    }
    TempDir dir;
};

// Every budget either gives the run of unbounded memory, byte for byte, on
// however many threads it holds (and says so when that is fewer), or stops
// before the search with the budget's error and no tree; among them are
// budgets that do each.
TEST_F(BudgetRun, FewerThreadsGiveTheSameRunAndTooLittleStops) {
    const Result all = Train("6", "1T");
    ASSERT_EQ(all.run.exit_code, 0);
    EXPECT_EQ(all.err, "");
    ASSERT_NE(all.tree.find("NonL  1"), std::string::npos);
    const std::string out = MaskTimes(all.run.out);
    bool fewer = false, stopped = false;
    for (int mb = 32; mb <= 160; mb += 4) {
        const std::string budget = std::to_string(mb) + "M";
        SCOPED_TRACE(budget);
        const Result r = Train("6", budget.c_str());
        if (r.run.exit_code == 0) {
            EXPECT_EQ(MaskTimes(r.run.out), out);
            EXPECT_EQ(r.tree, all.tree);
            if (!r.err.empty()) {
                fewer = true;
                EXPECT_NE(r.err.find("Warning: the memory budget of " + std::to_string(mb) +
                                     " MB holds "),
                          std::string::npos)
                    << r.err;
                EXPECT_NE(r.err.find(" of the 6 threads (about "), std::string::npos) << r.err;
            }
        } else {
            stopped = true;
            EXPECT_EQ(r.run.exit_code, 1);
            EXPECT_NE(r.run.out.find("Error!! The search needs more memory than the budget "
                                     "holds, even on one thread: a length's search takes about "),
                      std::string::npos)
                << r.run.out;
            EXPECT_NE(r.run.out.find(" MB of series, and the budget is " + std::to_string(mb) +
                                     " MB (KESTRANE_MEMORY sets it).\n"),
                      std::string::npos)
                << r.run.out;
            EXPECT_EQ(r.run.out.find("=== Node 2"), std::string::npos);
            EXPECT_EQ(r.tree, "");
        }
    }
    EXPECT_TRUE(fewer);
    EXPECT_TRUE(stopped);
}

// The forest under a budget: trees grown fewer at once give the same forest
// file and report, or the forest stops with the budget's error before it
// grows and writes nothing.
TEST_F(BudgetRun, TheForestGrowsFewerTreesAtOnceOrStops) {
    ScopedEnv t("KESTRANE_THREADS", "4");
    const auto grow = [&](const char* budget) {
        ScopedEnv m("KESTRANE_MEMORY", budget);
        std::remove(dir.file("forest.txt").c_str());
        Result r;
        r.run = RunProgramWithError(
            KESTRANE_FOREST_BIN,
            {"--search", "searched", "--trees", "4", "walks.txt", "3", "200", "40", "20"},
            dir.path(), dir.file("err.txt"));
        r.err = ReadFile(dir.file("err.txt"));
        if (FileExists(dir.file("forest.txt"))) r.tree = ReadFile(dir.file("forest.txt"));
        return r;
    };
    const Result all = grow("1T");
    ASSERT_EQ(all.run.exit_code, 0) << all.run.out;
    EXPECT_EQ(all.err, "");
    // The last line names the threads, which the budget may lower.
    const auto report = [](const std::string& out) {
        return MaskTimes(out.substr(0, out.rfind("Total time")));
    };
    bool fewer = false, stopped = false;
    for (int mb = 32; mb <= 160; mb += 8) {
        const std::string budget = std::to_string(mb) + "M";
        SCOPED_TRACE(budget);
        const Result r = grow(budget.c_str());
        if (r.run.exit_code == 0) {
            EXPECT_EQ(report(r.run.out), report(all.run.out));
            EXPECT_EQ(r.tree, all.tree);
            if (!r.err.empty()) {
                fewer = true;
                EXPECT_NE(r.err.find(" of the 4 trees at once (about "), std::string::npos)
                    << r.err;
            }
        } else {
            stopped = true;
            EXPECT_EQ(r.run.exit_code, 1);
            // Before the forest's report: its error, on standard error.
            EXPECT_EQ(r.run.out, "");
            EXPECT_EQ(r.err.rfind("Error!! The search needs more memory than the budget "
                                  "holds, even on one thread: a tree takes about ",
                                  0),
                      0u)
                << r.err;
            EXPECT_EQ(r.tree, "");
        }
    }
    EXPECT_TRUE(fewer);
    EXPECT_TRUE(stopped);
}

// A file of two labels grown for far more classes: the run takes about what
// it takes for its labels (a table by the classes asked for would take
// hundreds of MB), and a word still counts the classes it does not meet, so
// the tree is the one grown for that many classes.
TEST(ClassesAskedFor, TakeNoMemoryBeyondTheLabelsFound) {
    TempDir dir;
    ASSERT_EQ(
        RunProgram(KESTRANE_WALKS_BIN, {"walks.txt", "24", "50", "2", "1"}, dir.path()).exit_code,
        0);
    // The rows of the tree, and the peak memory of the run in KB.
    const auto train = [&](const std::string& classes, long* peak_kb) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The run is this process's only child: its peak is theirs.
            auto r = RunProgram(
                KESTRANE_BIN,
                {"walks.txt", classes, "24", "30", "20", "5", "10", "10", "tree.txt", "time.txt"},
                dir.path(), "1");
            rusage usage{};
            getrusage(RUSAGE_CHILDREN, &usage);
            FILE* f = std::fopen(dir.file("peak.txt").c_str(), "w");
            if (f != nullptr) {
                std::fprintf(f, "%ld", usage.ru_maxrss);
                std::fclose(f);
            }
            _exit(r.exit_code == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << classes;
        *peak_kb = std::atol(ReadFile(dir.file("peak.txt")).c_str());
        std::string rows;
        std::istringstream in(ReadFile(dir.file("tree.txt")));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("NonL", 0) == 0 || line.rfind("Leaf", 0) == 0) rows += line + "\n";
        }
        return rows;
    };
    long few_kb = 0, many_kb = 0;
    EXPECT_EQ(train("4", &few_kb),
              "NonL  1    --     13   18   20   3.0710 ==>   0  12   0   0  /  12   0   0   0 \n"
              "Leaf  2     2    \n"
              "Leaf  3     1    \n");
    const std::string many = train("3000000", &many_kb);
    EXPECT_EQ(many.substr(0, many.find("==>")), "NonL  1    --     13   18   20   3.0710 ");
    EXPECT_LT(many_kb, few_kb + 32 * 1024) << few_kb;
    // The report of the test lists every class asked for, as the tree does.
    const auto r = RunProgram(
        KESTRANE_BIN, {"walks.txt", "4", "24", "30", "20", "5", "10", "10", "tree.txt", "time.txt"},
        dir.path(), "1");
    EXPECT_NE(r.out.find("==>   0  12   0   0  /  12   0   0   0 \n"), std::string::npos) << r.out;
}

}  // namespace
