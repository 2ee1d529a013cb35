// The conversion program, run as built: string labels and the label map
// across a training and a test file, integer labels, missing values, every
// dimension as channels or the chosen one, the summary, errors that leave no
// file behind, a converted file that trains the same tree as one written by
// hand, and the labels of kestrane-classify --labels.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "example_data.h"
#include "io/archive_reader.h"
#include "io/label_map.h"
#include "io/series_reader.h"
#include "run_util.h"
#include "test_util.h"

using testutil::FileExists;
using testutil::MaskTimes;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;

namespace {

// The program runs with cwd as its working folder, so the tests pass bare file names and the
// messages repeat those names without the temporary path. Exit status, standard output and
// standard error come back as separate fields of the result.
testutil::RunResult Convert(const std::vector<std::string>& args, const std::string& cwd) {
    return RunProgram(KESTRANE_CONVERT_BIN, args, cwd);
}

// Runs the converter and checks its exit status and all it printed: on
// standard output, or for a failure its error on standard error.
void ExpectConvert(const std::vector<std::string>& args, const std::string& cwd, int exit_code,
                   const std::string& out) {
    // The arguments must not be empty, because args.back() labels each failed check. The case
    // without arguments in ErrorsLeaveNoFileBehind therefore calls Convert directly.
    const auto r = Convert(args, cwd);
    EXPECT_EQ(r.exit_code, exit_code) << args.back();
    // The whole text is compared, so a line added to the summary breaks the callers that spell it
    // out. On success standard error isn't looked at: a warning passes unnoticed here, and a test
    // about warnings has to capture that stream itself.
    EXPECT_EQ(exit_code == 0 ? r.out : r.err, out) << args.back();
    if (exit_code != 0) {
        EXPECT_EQ(r.out, "") << args.back();
    }
}

// Writes each (name, content) pair into the folder.
void WriteFiles(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files)
        dir.write(f.first, f.second);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order. Sorting makes two listings of the
    // same folder equal, which the comparisons with == rely on.
    std::sort(names.begin(), names.end());
    return names;
}

// The cases run in order in one folder, so the last one finds the Gun_TRAIN.txt.labels that the
// first one wrote. In the printed commands the first three numbers are the classes, the series and
// the longest length: here 2 classes, 2 series and 6 values give "2 2 6".
TEST(ConvertProgram, TheSummaryEndsWithTheNextCommands) {
    // A training half names the trainer, the forest and the conversion of its
    // test half, with the same options; a test half the classifier.
    const struct {
        std::vector<std::string> args;
        // The end of standard output, from the first suggested command to the last character. Its
        // first eight characters also serve as the search key, so they must not occur earlier in
        // the summary.
        std::string last_lines;
    } cases[] = {
        {{"Gun_TRAIN.ts", "Gun_TRAIN.txt"},
         "Train with: kestrane Gun_TRAIN.txt 2 2 6 5 1\n"
         "A forest: kestrane-forest Gun_TRAIN.txt 2 2 6 5 forest.txt\n"
         "The test half: kestrane-convert --labels Gun_TRAIN.txt.labels Gun_TEST.ts "
         "Gun_TEST.txt\n"},
        {{"--dim", "2", "--fill", "linear", "Gun_TRAIN.ts", "out/train-2.txt"},
         "Train with: kestrane out/train-2.txt 2 2 6 5 1\n"
         "A forest: kestrane-forest out/train-2.txt 2 2 6 5 forest.txt\n"
         "The test half: kestrane-convert --labels out/train-2.txt.labels --dim 2 --fill linear "
         "Gun_TEST.ts out/test-2.txt\n"},
        // No training word to make a test one of: no test half to name.
        {{"Gun_TRAIN.ts", "gun.txt"},
         "Train with: kestrane gun.txt 2 2 6 5 1\n"
         "A forest: kestrane-forest gun.txt 2 2 6 5 forest.txt\n"},
        {{"--labels", "Gun_TRAIN.txt.labels", "Gun_TEST.ts", "Gun_TEST.txt"},
         "Classify with: kestrane-classify --labels Gun_TRAIN.txt.labels forest.txt Gun_TEST.txt "
         "all  (forest.txt: the forest or tree file grown on the training half)\n"},
    };
    TempDir dir;
    // The converter doesn't create folders: an output path in a folder that doesn't exist is an
    // error, as the no/out.txt case further down shows. The second case needs this one.
    std::filesystem::create_directory(dir.file("out"));
    // Two series of two dimensions with six values each; colons part the dimensions and the label
    // comes last. Both halves get the same content, so the closing lines can differ only through
    // the arguments and file names.
    const std::string half =
        "@classLabel true a b\n@dimensions 2\n@data\n1,2,3,4,5,6:6,5,4,3,2,1:a\n"
        "6,5,4,3,2,1:1,2,3,4,5,6:b\n";
    dir.write("Gun_TRAIN.ts", half);
    dir.write("Gun_TEST.ts", half);
    for (const auto& c : cases) {
        const auto r = Convert(c.args, dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Eight characters are "Train wi" or "Classify". The second is long enough not to stop at
        // the "Classes:" line, which shares just its first five letters.
        const size_t at = r.out.find(c.last_lines.substr(0, 8));
        // This has to be an ASSERT: with at equal to npos, the substr below would throw instead of
        // reporting the output.
        ASSERT_NE(at, std::string::npos) << r.out;
        // The comparison runs to the end of the output, so an additional line after the
        // suggestions, such as a test half named for gun.txt, fails the case.
        EXPECT_EQ(r.out.substr(at), c.last_lines);
    }
}

TEST(ConvertProgram, StringLabelsAndTheMapAcrossTrainingAndTestFiles) {
    TempDir dir;
    // Numbered in the order the header declares them, not as they come.
    dir.write("train.ts",
              "@problemName Motion\n@classLabel true Standing Walking\n@data\n"
              "1,2,3,4,5:Walking\n5,4,3,2,1:Standing\n1.5,2.5:Walking\n");
    // Walking comes first in the data but is declared second, so it gets 2. The lengths run from
    // the two values of the last series to the five of the others, and the commands take the
    // longest: 2 classes, 3 series, 5 values.
    ExpectConvert({"train.ts", "train.txt"}, dir.path(), 0,
                  "Converted train.ts (.ts) into train.txt\n"
                  "Series: 3, lengths 2 to 5\n"
                  "Classes: 2, numbered by the label map train.txt.labels (written)\n"
                  "  1 Standing: 1 series\n"
                  "  2 Walking: 2 series\n"
                  "Train with: kestrane train.txt 2 3 5 5 1\n"
                  "A forest: kestrane-forest train.txt 2 3 5 5 forest.txt\n"
                  // The next step, run below as printed.
                  "The test half: kestrane-convert --labels train.txt.labels test.ts test.txt\n");
    EXPECT_EQ(ReadFile(dir.file("train.txt")), "2 1 2 3 4 5\n1 5 4 3 2 1\n2 1.5 2.5\n");
    EXPECT_EQ(ReadFile(dir.file("train.txt.labels")), "1\tStanding\n2\tWalking\n");

    // The test file takes the training file's numbers; a label the map lacks
    // gets the next one, and the map grows.
    dir.write("test.ts",
              "@classLabel true Standing Walking Jumping\n@data\n"
              "0,0,1:Standing\n9,9,9:Jumping\n1,0,0:Walking\n");
    // The map already holds 1 and 2, so Jumping becomes 3, and the changed map is reported as
    // rewritten rather than written. All three series have three values, which turns the "lengths
    // A to B" form into a single "length 3".
    ExpectConvert(
        {"--labels", "train.txt.labels", "test.ts", "test.txt"}, dir.path(), 0,
        "Converted test.ts (.ts) into test.txt\n"
        "Series: 3, length 3\n"
        "Classes: 3, numbered by the label map train.txt.labels (rewritten)\n"
        "  1 Standing: 1 series\n"
        "  2 Walking: 1 series\n"
        "  3 Jumping: 1 series\n"
        "Note: the label 'Jumping' is not in train.txt.labels; it gets the number 3 and the "
        "map file is rewritten.\n"
        "Classify with: kestrane-classify --labels train.txt.labels forest.txt test.txt all  "
        "(forest.txt: the forest or tree file grown on the training half)\n");
    EXPECT_EQ(ReadFile(dir.file("test.txt")), "1 0 0 1\n3 9 9 9\n2 1 0 0\n");
    EXPECT_EQ(ReadFile(dir.file("train.txt.labels")), "1\tStanding\n2\tWalking\n3\tJumping\n");
    // With --labels the named map is the one used and extended; no second map may appear beside
    // the output.
    EXPECT_FALSE(FileExists(dir.file("test.txt.labels")));

    // Converted again, the training file keeps its numbers and the map stays.
    const auto r = Convert({"train.ts", "train.txt"}, dir.path());
    // No --labels is given here, yet the map beside the output is picked up from the earlier runs.
    // Were it built afresh from train.ts, Jumping would be lost and the number 3 in test.txt would
    // no longer have a label.
    EXPECT_NE(r.out.find("numbered by the label map train.txt.labels (as it was)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(dir.file("train.txt")), "2 1 2 3 4 5\n1 5 4 3 2 1\n2 1.5 2.5\n");
    EXPECT_EQ(ReadFile(dir.file("train.txt.labels")), "1\tStanding\n2\tWalking\n3\tJumping\n");
}

// The halves of a pair, converted one by one without --labels, agree: by the
// order their headers declare, even when their first series have opposite
// labels; and a test half finds the training half's map beside it.
TEST(ConvertProgram, HalvesOfAPairConvertedOneByOneAgree) {
    TempDir dir;
    const std::string header =
        "@relation Pair\n@attribute t1 numeric\n@attribute t2 numeric\n"
        "@attribute class {negativity,positivity}\n@data\n";
    // The first rows carry opposite labels. Numbering by first appearance would make positivity 1
    // in this half and 2 in the other; the class attribute's order gives negativity 1 in both.
    dir.write("Pair_TRAIN.arff", header + "1,2,positivity\n3,4,negativity\n");
    dir.write("Pair_TEST.arff", header + "5,6,negativity\n7,8,positivity\n");
    auto train = Convert({"Pair_TRAIN.arff", "Pair_TRAIN.txt"}, dir.path());
    auto test = Convert({"Pair_TEST.arff", "Pair_TEST.txt"}, dir.path());
    EXPECT_EQ(train.exit_code, 0) << train.out;
    EXPECT_EQ(test.exit_code, 0) << test.out;
    EXPECT_EQ(ReadFile(dir.file("Pair_TRAIN.txt")), "2 1 2\n1 3 4\n");
    EXPECT_EQ(ReadFile(dir.file("Pair_TEST.txt")), "1 5 6\n2 7 8\n");
    EXPECT_EQ(ReadFile(dir.file("Pair_TRAIN.txt.labels")), "1\tnegativity\n2\tpositivity\n");
    // The test half was numbered by the training half's map, and says so.
    EXPECT_NE(test.out.find("Note: Pair_TEST.arff is the test half of a pair: its labels are "
                            "numbered by the training half's map Pair_TRAIN.txt.labels.\n"),
              std::string::npos)
        << test.out;
    // The test half shares the training half's map, so it must not leave one of its own that could
    // drift away from it.
    EXPECT_FALSE(FileExists(dir.file("Pair_TEST.txt.labels")));

    // Without a declared order the training half's map is what keeps them
    // together: the test half's first label is the training half's second.
    dir.write("Plain_TRAIN.csv", "up,1,2\ndown,2,1\n");
    // The lower-case "test" against the upper-case "TRAIN" also checks that the halves are matched
    // whatever the case of the word.
    dir.write("Plain_test.csv", "down,3,1\nup,1,3\n");
    // The training half must be converted first, since its map has to be there when the test half
    // looks for it. It sets up as 1 and down as 2; on its own the test half would number down as
    // 1. The exit codes aren't checked here, but a failed run shows in the file comparisons below.
    Convert({"Plain_TRAIN.csv", "Plain_TRAIN.txt"}, dir.path());
    test = Convert({"Plain_test.csv", "Plain_test.txt"}, dir.path());
    EXPECT_EQ(ReadFile(dir.file("Plain_TRAIN.txt")), "1 1 2\n2 2 1\n");
    EXPECT_EQ(ReadFile(dir.file("Plain_test.txt")), "2 3 1\n1 1 3\n");
}

// A test half without a declared order or a training map beside it is
// numbered as before, with a warning on standard error only.
TEST(ConvertProgram, ATestHalfWithoutItsTrainingMapIsWarnedOf) {
    TempDir dir;
    dir.write("Lone_TEST.csv", "down,3,1\nup,1,3\n");
    const std::string err = dir.file("err.txt");
    // Standard error goes to a file of its own, so the warning can be checked although the run
    // succeeds.
    const auto r = testutil::RunProgramWithError(
        KESTRANE_CONVERT_BIN, {"Lone_TEST.csv", "Lone_TEST.txt"}, dir.path(), err);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(err),
              "Warning: Lone_TEST.csv looks like the test half of a pair, but no training half's "
              "label map is beside Lone_TEST.txt: its labels are numbered by their first "
              "appearance here and may not match the training file's. Convert it with --labels "
              "and the training file's map.\n");
    // Numbered by first appearance: down is 1 and up is 2.
    EXPECT_EQ(ReadFile(dir.file("Lone_TEST.txt")), "1 3 1\n2 1 3\n");
    // A file whose name only holds the letters is no test half.
    dir.write("contest.csv", "down,3,1\nup,1,3\n");
    // The same error file is used again and must end up empty, so the check below also depends on
    // this run replacing the earlier warning instead of adding to it.
    const auto plain = testutil::RunProgramWithError(
        KESTRANE_CONVERT_BIN, {"contest.csv", "contest.txt"}, dir.path(), err);
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(ReadFile(err), "");
}

// Conversions that add labels to one map at the same time never give two
// labels one number: each waits for the other's map.
TEST(ConvertProgram, ParallelConversionsShareOneMap) {
    // Eight converters start on a map that doesn't exist yet. If one read the map before another
    // had written it, the later write would drop the other's labels, or two labels would get the
    // same number.
    TempDir dir;
    const int runs = 8;
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < runs; i++) {
        const std::string name = "part" + std::to_string(i);
        // Each file brings one label of its own and one that all of them use, so the runs compete
        // both to add new entries and to agree on a common one.
        dir.write(name + ".csv", "new" + std::to_string(i) + ",1,2\nshared,2,1\n");
        args.push_back({"--labels", "all.labels", name + ".csv", name + ".txt"});
    }
    for (const auto& r : testutil::RunTogether(KESTRANE_CONVERT_BIN, args, dir.path()))
        EXPECT_EQ(r.exit_code, 0) << r.out;
    const LabelMap map = ReadLabelMap(dir.file("all.labels"));
    // Eight labels of their own and the shared one make nine. Fewer would mean that a run
    // overwrote another's entries, more that "shared" was entered twice.
    EXPECT_EQ(map.entries().size(), static_cast<size_t>(runs + 1));
    for (int i = 0; i < runs; i++) {
        const std::string name = "part" + std::to_string(i);
        int own = 0, shared = 0;
        // Which run gets to the map first isn't fixed, so neither are the numbers. They are looked
        // up in the finished map, and each output is checked against them.
        ASSERT_TRUE(map.Find("new" + std::to_string(i), &own));
        ASSERT_TRUE(map.Find("shared", &shared));
        EXPECT_EQ(ReadFile(dir.file(name + ".txt")),
                  std::to_string(own) + " 1 2\n" + std::to_string(shared) + " 2 1\n");
    }
}

TEST(ConvertProgram, IntegerLabelsStayUnlessOneIsNot) {
    TempDir dir;
    dir.write("ints.txt",
              "1.0 0.1 0.2 0.3 0.4 0.5 0.6\n2.0000000e+00,-6.4788540e-01,1e-3,.5,7,8,9\n"
              "-1\t1\t2\t3\t4\t5\t6\tNaN\n");
    // Each input line uses another separator: blanks, commas, tabs. The labels 1.0 and
    // 2.0000000e+00 are whole numbers written as decimals and become 1 and 2. The NaN ending the
    // third line is padding, so all lengths are 6. The classes are listed by value, -1 first, not
    // in file order.
    ExpectConvert({"ints.txt", "out.txt"}, dir.path(), 0,
                  "Converted ints.txt (delimited) into out.txt\n"
                  "Series: 3, length 6\n"
                  "Missing values: 0 filled inside series, 1 dropped from series ends\n"
                  "Classes: 3\n"
                  "  -1: 1 series\n"
                  "  1: 1 series\n"
                  "  2: 1 series\n"
                  "Train with: kestrane out.txt 3 3 6 5 1\n"
                  "A forest: kestrane-forest out.txt 3 3 6 5 forest.txt\n");
    // Labels are rewritten as integers, but the values keep their input spelling, such as
    // -6.4788540e-01 and .5, so no digit is lost or added on the way.
    EXPECT_EQ(ReadFile(dir.file("out.txt")),
              "1 0.1 0.2 0.3 0.4 0.5 0.6\n2 -6.4788540e-01 1e-3 .5 7 8 9\n-1 1 2 3 4 5 6\n");
    EXPECT_FALSE(FileExists(dir.file("out.txt.labels")));

    // A text label after integer ones: every label is numbered, in order of
    // first appearance.
    dir.write("late.txt", "2 1 2\n1 3 4\nx 5 6\n2 7 8\n");
    // The x on the third line changes the numbers of the two lines before it: 2 becomes 1, 1
    // becomes 2 and x becomes 3. The labels can't be settled before the whole file has been read.
    // The earlier conversion to out.txt left no map, so the numbering starts fresh.
    EXPECT_EQ(Convert({"late.txt", "out.txt"}, dir.path()).exit_code, 0);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "1 1 2\n2 3 4\n3 5 6\n1 7 8\n");
    EXPECT_EQ(ReadFile(dir.file("out.txt.labels")), "1\t2\n2\t1\n3\tx\n");
}

TEST(ConvertProgram, InnerMissingValueRefusedOrFilled) {
    TempDir dir;
    dir.write("gaps.tsv", "1\t1\t2\t3\n2\t1\t?\t3\tNaN\n");
    // An output file from before, to show that a refused conversion leaves its content alone.
    dir.write("out.txt", "old\n");
    // The ? stands between 1 and 3, so dropping it would shift the later value. The NaN at the end
    // of the same line is mere padding and isn't what the error is about.
    ExpectConvert({"gaps.tsv", "out.txt"}, dir.path(), 1,
                  "Error!! Input file gaps.tsv line 2: value 2 is missing (?) inside the series; "
                  "--fill linear interpolates it.\n");
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "old\n");
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"gaps.tsv", "out.txt"}));

    // Interpolating between the neighbours 1 and 3 gives 2. The NaN at the end is still dropped,
    // not filled, so each of the two counts is 1.
    const auto r = Convert({"--fill", "linear", "gaps.tsv", "out.txt"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ReadFile(dir.file("out.txt")), "1 1 2 3\n2 1 2 3\n");
    EXPECT_NE(r.out.find("Missing values: 1 filled inside series, 1 dropped from series ends\n"),
              std::string::npos)
        << r.out;
}

// A series of 100,000 values on one line is written whole, a series of
// padding only as its label alone, and a last line without its line end as
// any other.
TEST(ConvertProgram, LongLinesAndEmptySeriesWrittenWhole) {
    // The same values in two spellings, for the delimited file and for the .ts file. The
    // blank-separated one is also exactly what the converter should write.
    std::string blanks, commas;
    for (int i = 0; i < 100000; i++) {
        // For i = 1000 this gives "3.21". For i = 10 it gives "10.10", whose last zero survives
        // only if the text of the value is copied rather than printed anew from a number.
        const std::string v = std::to_string(i % 997) + "." + std::to_string(i % 89);
        blanks += " " + v;
        commas += (i > 0 ? "," : "") + v;
    }
    TempDir dir;
    dir.write("long.txt", "1" + blanks + "\n2 ? NaN\n3,1,2");
    // This file has carriage returns before its line feeds, which must not become part of the
    // labels. The labels are integers, so they stay as they are and both inputs give the same
    // output.
    dir.write("long.ts", "@classLabel true\n@data\n" + commas + ":1\r\n?,NaN:2\r\n1,2:3");
    for (const char* name : {"long.txt", "long.ts"}) {
        const auto r = Convert({name, "out.txt"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_NE(
            r.out.find("Series: 3, lengths 0 to 100000\n"
                       "Missing values: 0 filled inside series, 2 dropped from series ends\n"),
            std::string::npos)
            << r.out;
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing two texts of 100,000
        // values each; the name is enough to tell which input failed.
        EXPECT_TRUE(ReadFile(dir.file("out.txt")) == "1" + blanks + "\n2\n3 1 2\n") << name;
    }
}

TEST(ConvertProgram, OneDimensionOfARelationalArff) {
    TempDir dir;
    dir.write("motion.arff",
              "% three dimensions\n@relation BasicMotions\n"
              "@attribute relationalAtt relational\n"
              "  @attribute att0 numeric\n  @attribute att1 numeric\n  @attribute att2 numeric\n"
              "  @attribute att3 numeric\n  @attribute att4 numeric\n"
              "@end relationalAtt\n"
              "@attribute activity {Standing,Running}\n\n@data\n"
              "'1,2,3,4,5\\n0.5,?,0.7,?,?\\n9,9,9,9,9',Standing\r\n"
              "'1,1,1,1,1\\n-4,-3,-2,-1,0\\n8,8,8,8,8',Running\r\n");
    // Every dimension is read, and the second holds a gap.
    ExpectConvert({"motion.arff", "out.txt", "--labels", "m.labels"}, dir.path(), 1,
                  "Error!! Input file motion.arff line 13: dimension 2, value 2 is missing (?) "
                  "inside the series; --fill linear interpolates it.\n");
    // The map named by --labels must not appear either, although it could have been numbered from
    // the header before the gap was met.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"motion.arff"});

    // Dimension 2 of the first series is 0.5, ?, 0.7, ?, ?: the inner gap becomes 0.6 and the last
    // two are dropped, leaving length 3. The output name holds a blank, so the printed commands
    // quote it and can be pasted into a shell.
    ExpectConvert(
        {"--dim", "2", "--fill", "linear", "--labels", "m.labels", "motion.arff", "my out.txt"},
        dir.path(), 0,
        "Converted motion.arff (.arff, dimension 2 of 3) into my out.txt\n"
        "Series: 2, lengths 3 to 5\n"
        "Missing values: 1 filled inside series, 2 dropped from series ends\n"
        "Classes: 2, numbered by the label map m.labels (written)\n"
        "  1 Standing: 1 series\n"
        "  2 Running: 1 series\n"
        "Train with: kestrane 'my out.txt' 2 2 5 5 1\n"
        "A forest: kestrane-forest 'my out.txt' 2 2 5 5 forest.txt\n");
    EXPECT_EQ(ReadFile(dir.file("my out.txt")), "1 0.5 0.6 0.7\n2 -4 -3 -2 -1 0\n");
    EXPECT_EQ(ReadFile(dir.file("m.labels")), "1\tStanding\n2\tRunning\n");

    // Without --dim, every dimension, a channel each.
    ExpectConvert({"--fill", "linear", "--labels", "m.labels", "motion.arff", "all.txt"},
                  dir.path(), 0,
                  "Converted motion.arff (.arff, 3 dimensions) into all.txt\n"
                  "Series: 2, 3 channels each, lengths 3 to 5\n"
                  "Missing values: 1 filled inside series, 2 dropped from series ends\n"
                  "Classes: 2, numbered by the label map m.labels (as it was)\n"
                  "  1 Standing: 1 series\n"
                  "  2 Running: 1 series\n"
                  "Train with: kestrane all.txt 2 2 5 5 1\n"
                  "A forest: kestrane-forest all.txt 2 2 5 5 forest.txt\n");
    // A colon between blanks parts the channels. The counts of missing values equal those of the
    // run with --dim 2, because the other two dimensions have no gaps.
    EXPECT_EQ(ReadFile(dir.file("all.txt")),
              "1 1 2 3 4 5 : 0.5 0.6 0.7 : 9 9 9 9 9\n2 1 1 1 1 1 : -4 -3 -2 -1 0 : 8 8 8 8 8\n");
}

// A multivariate .ts file: every dimension written as a channel of its line,
// each with its own length (one left empty by its padding), that the series
// reader reads back as the archive reader read them; --dim K writes that
// dimension alone, as one channel.
TEST(ConvertProgram, EveryDimensionAsChannelsReadsBack) {
    TempDir dir;
    const std::string input =
        dir.write("motion.ts",
                  "@problemName Motion\n@dimensions 3\n@classLabel true Standing Walking\n@data\n"
                  "1,2,3,4,5,6:0.5,-1e-3,?,?:7,8,9,10,11,12:Walking\n"
                  "6,5,4,3,2,1:?,?:1.25,2.5:Standing\n");
    // The lengths are taken over all channels: the empty second channel of the second series gives
    // the 0. Two question marks in each series make the 4 dropped values.
    ExpectConvert({"motion.ts", "out.txt"}, dir.path(), 0,
                  "Converted motion.ts (.ts, 3 dimensions) into out.txt\n"
                  "Series: 2, 3 channels each, lengths 0 to 6\n"
                  "Missing values: 0 filled inside series, 4 dropped from series ends\n"
                  "Classes: 2, numbered by the label map out.txt.labels (written)\n"
                  "  1 Standing: 1 series\n"
                  "  2 Walking: 1 series\n"
                  "Train with: kestrane out.txt 2 2 6 5 1\n"
                  "A forest: kestrane-forest out.txt 2 2 6 5 forest.txt\n");
    const std::string written = ReadFile(dir.file("out.txt"));
    // The emptied channel keeps its place between two colons. Without it, 1.25 2.5 would be read
    // back as the second channel instead of the third.
    EXPECT_EQ(written, "2 1 2 3 4 5 6 : 0.5 -1e-3 : 7 8 9 10 11 12\n1 6 5 4 3 2 1 : : 1.25 2.5\n");

    kestrane::ArchiveOptions options;
    options.dimension = kestrane::kAllDimensions;
    // The archive is read here straight from the .ts file, independently of the converter's
    // output, so it can serve as the expected values for the lines parsed below.
    const kestrane::ArchiveData read = kestrane::LoadArchive(input, options);
    std::istringstream lines(written);
    std::string line;
    for (size_t i = 0; i < read.series.size(); i++) {
        // Without a line to parse, the remaining checks would run on stale or empty text, so a
        // missing line ends the test.
        ASSERT_TRUE(std::getline(lines, line));
        int label = 0;
        kestrane::SeriesChannels channels;
        EXPECT_EQ(kestrane::ParseChannelsLine(line, &label, &channels), kestrane::LineStatus::kOk);
        EXPECT_EQ(label, read.labels[i] == "Standing" ? 1 : 2) << line;
        EXPECT_EQ(channels, read.series[i]) << line;
    }
    // Both series have been matched, so a line still left would be one the converter added.
    EXPECT_FALSE(std::getline(lines, line));

    const auto one = Convert({"--dim", "2", "motion.ts", "two.txt"}, dir.path());
    EXPECT_EQ(one.exit_code, 0);
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the text compared is the first two lines with their line ends.
    EXPECT_EQ(one.out.substr(0, one.out.find('\n', one.out.find('\n') + 1) + 1),
              "Converted motion.ts (.ts, dimension 2 of 3) into two.txt\n"
              "Series: 2, lengths 0 to 2\n");
    // Dimension 2 of the second series is nothing but padding, so its line is the label alone.
    EXPECT_EQ(ReadFile(dir.file("two.txt")), "2 0.5 -1e-3\n1\n");
}

TEST(ConvertProgram, ErrorsLeaveNoFileBehind) {
    TempDir dir;
    // In control.labels the line ends with two carriage returns: one counts as part of the line
    // end, the other stays in the label, so the error shows a single \x0d. In late.ts the bad
    // value is on the last line, after good series have been read.
    WriteFiles(dir, {{"in.ts", "@classLabel true\n@data\n1,2,3:a\n"},
                     {"ints.tsv", "1\t2\t3\n"},
                     {"stamps.ts", "@timestamps true\n@classlabel true a\n@data\n(0,1),(1,2):a\n"},
                     {"two.ts", "@classLabel true\n@data\n1,2:3,4:a\n5,6:a\n"},
                     {"late.ts", "@classLabel true\n@data\n1,2:a\n3,4:b\n5,x:a\n"},
                     {"bad.labels", "1\ta\n2 b\n"},
                     {"control.labels", "1\ta\n2\tb\x1b[2J\r\r\n"},
                     {"control.ts", "@classLabel true\n@data\n1,2,3:a\x1b[2J\n"},
                     {"twice.labels", "1\ta\n2\tb\n1\tc\n"}});
    // Taken once the inputs exist, and compared after each case. A new output, map or temporary
    // file makes the lists differ.
    const std::vector<std::string> fixtures = Names(dir.path());
    const std::string usage =
        " Please check the input parameters.\n\n == Syntax ==\n kestrane-convert  [--labels "
        "MAP_FILE] [--dim K] [--fill linear]  Input_File  Output_File\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;  // what standard error starts with
    };
    // "./in.ts" checks that the same file is recognised under another spelling. On Linux,
    // /dev/full opens but fails each write for lack of space, so it tests writing rather than
    // opening. That case uses ints.tsv, whose integer label needs no map beside the output.
    const std::vector<Case> cases = {
        {{}, usage},
        {{"in.ts"}, usage},
        {{"in.ts", "out.txt", "more.txt"}, usage},
        {{"--bogus", "in.ts", "out.txt"},
         "Error!! Unknown option --bogus.\nkestrane-convert --help lists the options.\n"},
        {{"in.ts", "out.txt", "--dim"}, "Error!! --dim needs a value.\n"},
        {{"--dim", "0", "in.ts", "out.txt"},
         "Error!! --dim takes a whole number from 1, not '0'.\n"},
        {{"--dim", "x", "in.ts", "out.txt"},
         "Error!! --dim takes a whole number from 1, not 'x'.\n"},
        {{"--fill", "cubic", "in.ts", "out.txt"}, "Error!! --fill takes 'linear', not 'cubic'.\n"},
        {{"none.ts", "out.txt"}, "Error!! Input file none.ts can't be opened.\n"},
        {{"stamps.ts", "out.txt"},
         "Error!! Input file stamps.ts line 1: time-stamped values (@timeStamps true) are not "
         "supported; the values must be plain numbers.\n"},
        {{"two.ts", "out.txt"},
         "Error!! Input file two.ts line 4: the line holds 1 dimensions, the file's series 2.\n"},
        {{"late.ts", "out.txt"},
         "Error!! Input file late.ts line 5: value 2, 'x', is not a number.\n"},
        {{"in.ts", "./in.ts"}, "Error!! Input file and output file are the same file: ./in.ts.\n"},
        {{"--labels", "in.ts", "in.ts", "out.txt"},
         "Error!! Label map in.ts is the input or the output file.\n"},
        {{"--labels", "out.txt", "in.ts", "out.txt"},
         "Error!! Label map out.txt is the input or the output file.\n"},
        {{"--labels", "bad.labels", "in.ts", "out.txt"},
         "Error!! Label map bad.labels line 2: expected a whole number, a tab and a label.\n"},
        {{"--labels", "twice.labels", "in.ts", "out.txt"},
         "Error!! Label map twice.labels line 3: the number 1 or the label 'c' stands on an "
         "earlier line.\n"},
        {{"--labels", "control.labels", "in.ts", "out.txt"},
         "Error!! Label map control.labels line 2: the label 'b\\x1b[2J\\x0d' holds a control "
         "character.\n"},
        {{"control.ts", "out.txt"},
         "Error!! Input file control.ts line 3: the label 'a\\x1b[2J' holds a control "
         "character.\n"},
        {{"--labels", "no/m.labels", "in.ts", "out.txt"},
         "Error!! Label map no/m.labels can't be opened.\n"},
        {{"in.ts", "no/out.txt"},
         "Error!! Output file no/out.txt can't be opened: the folder no does not exist.\n"},
        {{"ints.tsv", "/dev/full"}, "Error!! Output file /dev/full can't be written.\n"},
    };
    for (const auto& c : cases) {
        auto r = Convert(c.args, dir.path());
        // The first case has no arguments, so args[0] may be read only after this check.
        const std::string shown = c.args.empty() ? "no arguments" : c.args[0];
        EXPECT_EQ(r.exit_code, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // Only the start is compared, so a case need not spell out the text after it. If standard
        // error is shorter, substr returns all of it and the comparison fails as it should.
        EXPECT_EQ(r.err.substr(0, c.out.size()), c.out) << shown;
        EXPECT_EQ(Names(dir.path()), fixtures) << shown;
    }
    // The loop compares names, not contents; this checks that the faulty map itself wasn't
    // rewritten.
    EXPECT_EQ(ReadFile(dir.file("bad.labels")), "1\ta\n2 b\n");
}

// The Two-shapes series as a .ts file: header variants, labels as words,
// padding on some lines.
std::string TwoShapesAsTs() {
    // Starts with a UTF-8 byte order mark and a comment line, and mixes the case of the header
    // tags. Declaring rise before fall numbers them 1 and 2, which brings back the labels of the
    // original data.
    std::string ts =
        "\xEF\xBB\xBF% rises against falls\n@problemname shapes\n@CLASSLABEL true "
        "rise fall\n@dimension 1\n@univariate true\n@data\n";
    std::istringstream lines(testdata::TwoShapes());
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        std::istringstream tokens(line);
        std::string label, value, values;
        tokens >> label;
        while (tokens >> value)
            values += (values.empty() ? "" : ",") + value;
        if (n++ % 2 == 0) values += ",?,?";
        ts += values + ":" + (label == "1" ? "rise" : "fall") + "\r\n";
    }
    return ts;
}

TEST(ConvertProgram, ConvertedTsTrainsTheTreeOfTheHandWrittenFile) {
    // Each trainer run leaves its tree in tree.txt in its own folder; two folders keep one from
    // overwriting the other.
    TempDir by_hand, converted;
    by_hand.write("train.txt", testdata::TwoShapes());
    converted.write("shapes.ts", TwoShapesAsTs());
    auto c = Convert({"shapes.ts", "train.txt"}, converted.path());
    ASSERT_EQ(c.exit_code, 0) << c.out;
    // 2 classes, 8 series and a longest length of 24. The padding must not count, or the length
    // would come out as 26.
    EXPECT_NE(c.out.find("Train with: kestrane train.txt 2 8 24 5 1\n"), std::string::npos)
        << c.out;
    EXPECT_EQ(ReadFile(converted.file("train.txt")), testdata::TwoShapes());

    // Both runs get the same arguments, which aren't the ones the summary suggests: the test
    // compares the two input files, not the suggested command.
    const std::vector<std::string> args = {"train.txt", "2", "8", "8", "6", "1"};
    auto a = testutil::RunTrainer(args, by_hand.path());
    auto b = testutil::RunTrainer(args, converted.path());
    ASSERT_EQ(a.exit_code, 0);
    EXPECT_EQ(b.exit_code, 0);
    // Running times differ from run to run, so they are masked before the outputs and the trees
    // are compared.
    EXPECT_EQ(MaskTimes(b.out), MaskTimes(a.out));
    EXPECT_EQ(MaskTimes(ReadFile(converted.file("tree.txt"))),
              MaskTimes(ReadFile(by_hand.file("tree.txt"))));

    // The tree applied with the label map shows the words of the .ts file.
    auto shown =
        RunProgram(KESTRANE_CLASSIFY_BIN,
                   {"--labels", "train.txt.labels", "tree.txt", "train.txt", "8", "pred.txt"},
                   converted.path());
    EXPECT_EQ(shown.exit_code, 0);
    // The tree itself holds the numbers 1 and 2; the words come from the map the converter wrote.
    // All eight series lie on the diagonal, four in each class.
    EXPECT_EQ(shown.out,
              "Confusion matrix (rows: true label, columns: predicted label)\n"
              "        rise  fall\n"
              "  rise     4     0\n"
              "  fall     0     4\n"
              "Accuracy = 100% (8/8) (classification)\n");
    EXPECT_EQ(ReadFile(converted.file("pred.txt")),
              "rise\nrise\nrise\nrise\nfall\nfall\nfall\nfall\n");

    // Unlike the converter, which starts a new map when the named one doesn't exist, the
    // classifier has to be given one that does.
    auto missing = RunProgram(KESTRANE_CLASSIFY_BIN, {"--labels", "none", "tree.txt", "train.txt"},
                              converted.path());
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "Error!! Label map none can't be opened.\n");
    // The option and its value don't count as file arguments, so the tree file stands alone here
    // and the syntax is shown.
    auto alone = RunProgram(KESTRANE_CLASSIFY_BIN, {"--labels", "train.txt.labels", "tree.txt"},
                            converted.path());
    EXPECT_EQ(alone.exit_code, 1);
    EXPECT_NE(alone.err.find(" == Syntax ==\n"), std::string::npos);
}

}  // namespace
