// The command line: usage text, parameters, header, error texts and exit
// status of the built program.
#include <climits>
#include <ctime>

#include "test_util.h"

using testutil::RunTrainer;
using testutil::TempDir;

namespace {

// Runs the built trainer with chosen arguments and environment settings and compares its output
// and exit status with literal text, then calls GrowTree, ParseInt and DepthFigure directly.
// Together the cases fix the order in which a run gives up: bad environment settings, too few
// arguments, bad parameter values, and only after the header an absent training file. Most runs
// name a file that is never created, so they end right after the text under test.
const char kUsage[] =
    " Please check the input parameters.\n\n"
    " == Syntax ==\n"
    " kestrane.exe  Train_Data   Number_of_Class  Number_of_Instance  Max_Length  Min_Length  "
    "Step [R] [top_k] [output_tree_file] [output_time_file]\n\n"
    " == Examples ==\n"
    " kestrane.exe  ECG200_TRAIN  2  100  96  1  1  \n"
    " kestrane.exe  ECG200_TRAIN  2  100  96  1  1 10  \n"
    " kestrane.exe  ECG200_TRAIN  2  10   30  20 1 10  tree_ECG.txt  time_ECG.txt\n"
    "\n";

// Has no newline at its end, and comparisons are exact, so nothing may be printed after it.
const char kMissing[] = "Error!! Input file  not found.";

// Seed 7 gives a newline, "rand seed=7", the params line and one blank line; callers append
// kMissing directly to this.
std::string Header(const std::string& seed, const std::string& params) {
    return "\nrand seed=" + seed + "\n" + params + "\n\n";
}

TEST(Usage, FewerThanSixArgumentsPrintOnlyTheUsageAndFail) {
    TempDir dir;
    // Five arguments is the largest count that still fails, because Step, the sixth, is the last
    // required one.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"train.txt"}, {"train.txt", "2", "10", "20", "5"}};
    for (const auto& args : cases) {
        auto r = RunTrainer(args, dir.path());
        EXPECT_EQ(r.out, kUsage) << args.size() << " arguments";
        EXPECT_EQ(r.exit_code, 1) << args.size() << " arguments";
    }
}

TEST(Usage, InvalidSeedIsReportedBeforeTheUsage) {
    TempDir dir;
    // The whole string must be an int: blanks on either side, trailing letters and a lone sign are
    // refused, although ParseInt tolerates them in arguments. The two long numbers lie one beyond
    // INT_MAX and INT_MIN.
    for (const char* seed : {"abc", "", " 5", "5 ", "12x", "2147483648", "-2147483649", "+"}) {
        // With no arguments the usage would be printed too if the seed were not checked first.
        auto r = RunTrainer({}, dir.path(), seed);
        EXPECT_EQ(r.out, "Error!! KESTRANE_SEED must be an integer.\n") << "seed '" << seed << "'";
        EXPECT_EQ(r.exit_code, 1);
    }
}

TEST(Usage, InvalidThreadCountIsReportedBeforeTheUsage) {
    TempDir dir;
    for (const char* threads : {"0", "-1", "x", "1.5", "", " 2"}) {
        // Set in the test's own environment for the started program to inherit; the final 1 lets
        // each case overwrite the one before.
        setenv("KESTRANE_THREADS", threads, 1);
        auto r = RunTrainer({}, dir.path());
        EXPECT_EQ(r.out, "Error!! KESTRANE_THREADS must be a whole number from 1 up.\n")
            << "threads '" << threads << "'";
        EXPECT_EQ(r.exit_code, 1);
    }
    // Without this, later tests in the same process would start the trainer with the last bad
    // value and see only this error.
    unsetenv("KESTRANE_THREADS");
}

TEST(Cancel, ALongRunStopsBetweenLengthsWhenAsked) {
    RunParams p;
    p.max_len = 20;
    p.min_len = 5;
    p.step = 1;
    int asked = 0;
    // GrowTree is not handed this object, so it works just by existing and must stay alive during
    // the call. It answers true on the third question only.
    CancelCheck check([&asked] { return ++asked == 3; });
    try {
        // Both series have 20 values, so max_len 20 still fits, and lengths 5 to 20 by 1 give 16
        // lengths, plenty for a third question.
        GrowTree({{1, 2, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 1, 2},
                  {3, 2, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0}},
                 {1, 2}, 2, p, {"kestrane"}, true);
        ADD_FAILURE() << "not cancelled";
    } catch (const kestrane::Error& e) {
        EXPECT_EQ(e.code(), ERR_CANCELLED);
        EXPECT_STREQ(e.what(), "Error!! The run was cancelled.\n");
    }
    // A higher count would mean the run went on asking after it was told to stop.
    EXPECT_EQ(asked, 3);
}

// Arguments stay strings so that malformed numbers can be passed; params is the expected second
// header line.
struct HeaderCase {
    std::vector<std::string> args;
    std::string seed;
    std::string params;
};

TEST(Header, ParametersByPositionWithDefaults) {
    TempDir dir;
    // The tree_depth values agree with DepthFigure(num_class, 4): 3 classes give 64, 8 give 128, 0
    // gives 0. Text is read as ParseInt reads it, so "abc" becomes R=0 and " 10x" becomes 10. A
    // negative top_k and zero classes get through to the header, and an eleventh argument is
    // ignored.
    const std::vector<HeaderCase> cases = {
        {{"none.txt", "2", "100", "96", "1", "1"},
         "7",
         "num_class=2, num_obj=100, R=10, top_k=10, percent_mask=0.25, tree_depth=32    "
         "tree_file=tree.txt  time_file=time.txt"},
        {{"none.txt", "3", "10", "30", "20", "1", "5"},
         "-12",
         "num_class=3, num_obj=10, R=5, top_k=10, percent_mask=0.25, tree_depth=64    "
         "tree_file=tree.txt  time_file=time.txt"},
        {{"none.txt", "1", "10", "30", "20", "1", "abc", "4", "t.txt"},
         "2147483647",
         "num_class=1, num_obj=10, R=0, top_k=4, percent_mask=0.25, tree_depth=16    "
         "tree_file=t.txt  time_file=time.txt"},
        {{"none.txt", "8", " 10x", "30", "30", "1", "2", "-3", "a.txt", "b.txt", "extra"},
         "0",
         "num_class=8, num_obj=10, R=2, top_k=-3, percent_mask=0.25, tree_depth=128    "
         "tree_file=a.txt  time_file=b.txt"},
        {{"none.txt", "0", "1", "5", "5", "1"},
         "1",
         "num_class=0, num_obj=1, R=10, top_k=10, percent_mask=0.25, tree_depth=0    "
         "tree_file=tree.txt  time_file=time.txt"},
    };
    for (const auto& c : cases) {
        auto r = RunTrainer(c.args, dir.path(), c.seed.c_str());
        // The header comes before the training file is opened.
        EXPECT_EQ(r.out, Header(c.seed, c.params) + kMissing);
        EXPECT_EQ(r.exit_code, 1);
    }
}

TEST(Header, LongOutputFileNamesAreKeptWhole) {
    TempDir dir;
    std::string name(300, 'n');
    // The added "t" tells the two names apart, and the newline in the search text proves that the
    // second one is not cut short.
    auto r = RunTrainer({"none.txt", "2", "10", "30", "20", "1", "10", "10", name, name + "t"},
                        dir.path());
    EXPECT_NE(r.out.find("tree_file=" + name + "  time_file=" + name + "t\n"), std::string::npos);
}

TEST(Header, SeedDefaultsToTheCurrentTime) {
    TempDir dir;
    // The clock is read on both sides of the run, so the seed must fall between the readings, ends
    // included, even if a second ticks over.
    long before = static_cast<long>(std::time(nullptr));
    auto r = RunTrainer({"none.txt", "2", "10", "30", "20", "1"}, dir.path(), nullptr);
    long after = static_cast<long>(std::time(nullptr));
    // Skips the 11 characters before the number; stol then stops at the newline after it.
    long seed = std::stol(r.out.substr(std::string("\nrand seed=").size()));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}

struct ParamErrorCase {
    std::vector<std::string> args;
    std::string text;
};

TEST(ParameterErrors, AreReportedBeforeTheHeader) {
    TempDir dir;
    // Non-numeric text counts as 0, so "-5" against "abc" is -5 < 0 and fails the length check,
    // and step "x" fails as 0. The last two rows break several rules at once to show which one is
    // reported.
    const std::vector<ParamErrorCase> cases = {
        {{"t.txt", "2", "10", "19", "20", "1"}, "Error!! Max_Length < Min_Length.\n"},
        {{"t.txt", "2", "10", "-5", "abc", "1"}, "Error!! Max_Length < Min_Length.\n"},
        {{"t.txt", "2", "10", "30", "20", "0"}, "Error!! Step must be at least 1.\n"},
        {{"t.txt", "2", "10", "30", "20", "-2"}, "Error!! Step must be at least 1.\n"},
        {{"t.txt", "2", "10", "30", "20", "x"}, "Error!! Step must be at least 1.\n"},
        {{"t.txt", "2", "0", "30", "20", "1"}, "Error!! Number_of_Instance must be at least 1.\n"},
        {{"t.txt", "2", "-4", "30", "20", "1"}, "Error!! Number_of_Instance must be at least 1.\n"},
        // Code 5 is checked first, then 6, then 7.
        {{"t.txt", "2", "0", "10", "20", "0"}, "Error!! Max_Length < Min_Length.\n"},
        {{"t.txt", "2", "0", "30", "20", "0"}, "Error!! Step must be at least 1.\n"},
    };
    for (const auto& c : cases) {
        auto r = RunTrainer(c.args, dir.path());
        EXPECT_EQ(r.out, c.text) << c.args[3] << " " << c.args[4] << " " << c.args[5];
        EXPECT_EQ(r.exit_code, 1);
    }
}

TEST(ParameterErrors, EqualLengthsAreAccepted) {
    TempDir dir;
    auto r = RunTrainer({"none.txt", "2", "10", "20", "20", "1"}, dir.path());
    // Only the tail is compared, since reaching the missing-file text already proves that the
    // lengths passed. Output shorter than kMissing would wrap the offset and make substr throw.
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kMissing).size()), kMissing);
}

TEST(ParseInt, ReadsLeadingDecimalDigits) {
    // Reading stops at the first character that does not fit, so "0x10" gives 0 and "1.9" gives 1;
    // values beyond int are clamped to its limits, not wrapped.
    const std::vector<std::pair<const char*, int>> cases = {{"42", 42},
                                                            {"  42", 42},
                                                            {"-7x", -7},
                                                            {"+3", 3},
                                                            {"abc", 0},
                                                            {"", 0},
                                                            {"1.9", 1},
                                                            {"99999999999", INT_MAX},
                                                            {"-99999999999", INT_MIN},
                                                            {"0x10", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseInt(c.first), c.second) << "'" << c.first << "'";
}

TEST(DepthFigure, TwoToTheCeilLog2PlusExtra) {
    // With extra 4, 5 rounds up to 2^3 and gives 2^7 = 128. Inputs below 1 give 0. 1 << 27 would
    // need 2^31, one more than an int holds, so it is capped at INT_MAX.
    const std::vector<std::pair<int, int>> header = {{1, 16},
                                                     {2, 32},
                                                     {3, 64},
                                                     {4, 64},
                                                     {5, 128},
                                                     {8, 128},
                                                     {9, 256},
                                                     {16, 256},
                                                     {17, 512},
                                                     {0, 0},
                                                     {-3, 0},
                                                     {INT_MIN, 0},
                                                     {1 << 27, INT_MAX},
                                                     {INT_MAX, INT_MAX}};
    for (const auto& c : header)
        EXPECT_EQ(DepthFigure(c.first, 4), c.second) << c.first;
    // The same rule with extra 2: 3 rounds up to 2^2 and gives 2^4 = 16.
    const std::vector<std::pair<int, int>> tree = {{1, 4},  {2, 8},  {3, 16}, {4, 16},
                                                   {5, 32}, {8, 32}, {9, 64}, {16, 64}};
    for (const auto& c : tree)
        EXPECT_EQ(DepthFigure(c.first, 2), c.second) << c.first;
}

}  // namespace
