// The example-data program: both files or neither, whole numbers only.
#include <algorithm>

#include "test_util.h"

using testutil::FileExists;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace {

// Relative names in args are looked up in cwd, so each test keeps its files inside its own
// temporary folder.
testutil::RunResult MakeCbf(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(KESTRANE_CBF_BIN, args, cwd);
}

TEST(MakeCbf, WritesBothFilesOrNeither) {
    TempDir dir;
    ASSERT_EQ(MakeCbf({"a.txt", "b.txt", "2", "3", "9"}, dir.path()).exit_code, 0);
    const std::string a = ReadFile(dir.file("a.txt"));
    // The run asks for 2 training series per class, and 6 lines at one series a line makes three
    // classes.
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 6);

    // The field out holds the whole text expected on standard error; standard output must stay
    // empty.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Every case names a.txt first, so a refusal over the second name or a number must also spare
    // a first file that already exists. The last seed is 2^64, one more than the largest accepted.
    const std::vector<Case> cases = {
        {{"a.txt", "no/b.txt"},
         "Error!! Output file no/b.txt can't be opened: the folder no does not exist.\n"},
        {{"a.txt", "/dev/full"}, "Error!! Output file /dev/full can't be written.\n"},
        {{"a.txt", "a.txt"}, "Error!! Train_File and Test_File name the same file.\n"},
        {{"a.txt", "./a.txt"}, "Error!! Train_File and Test_File name the same file.\n"},
        {{"a.txt", "c.txt", "2x"},
         "Error!! train_per_class must be a whole number from 1 to 1000000.\n"},
        {{"a.txt", "c.txt", "2", "0"},
         "Error!! test_per_class must be a whole number from 1 to 1000000.\n"},
        {{"a.txt", "c.txt", "2", "3", "1.5"},
         "Error!! seed must be a whole number from 0 to 18446744073709551615.\n"},
        {{"a.txt", "c.txt", "2", "3", "-1"},
         "Error!! seed must be a whole number from 0 to 18446744073709551615.\n"},
        {{"a.txt", "c.txt", "2", "3", "18446744073709551616"},
         "Error!! seed must be a whole number from 0 to 18446744073709551615.\n"},
    };
    for (const auto& c : cases) {
        auto r = MakeCbf(c.args, dir.path());
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.out) << c.args[1];
        EXPECT_EQ(ReadFile(dir.file("a.txt")), a) << c.args[1];
        // Only the cases with a bad number name c.txt, so it must never appear.
        EXPECT_FALSE(FileExists(dir.file("c.txt")));
    }
    // Nothing but the two files: no temporary file is left behind.
    size_t files = 0;
    // Each regular file adds 1, since the bool converts to a number.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST(MakeCbf, ASeedGivesTheSameFiles) {
    TempDir dir;
    // These runs must succeed before their files are compared, or equality would prove nothing
    // about the seed.
    ASSERT_EQ(MakeCbf({"a.txt", "b.txt", "4", "2", "11"}, dir.path()).exit_code, 0);
    ASSERT_EQ(MakeCbf({"c.txt", "d.txt", "4", "2", "11"}, dir.path()).exit_code, 0);
    EXPECT_EQ(ReadFile(dir.file("a.txt")), ReadFile(dir.file("c.txt")));
    EXPECT_EQ(ReadFile(dir.file("b.txt")), ReadFile(dir.file("d.txt")));
    // Only the seed changes, from 11 to 12: a program that ignored it would pass the two
    // equalities above but fail here.
    ASSERT_EQ(MakeCbf({"e.txt", "f.txt", "4", "2", "12"}, dir.path()).exit_code, 0);
    EXPECT_NE(ReadFile(dir.file("a.txt")), ReadFile(dir.file("e.txt")));
}

}  // namespace
