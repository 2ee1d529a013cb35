// The training file reader: token rules, class ids, counts, the relabelling
// table, and every kind of bad file.
#include <cmath>
#include <limits>
#include <sstream>

#include "test_util.h"

using testutil::CaptureOutput;
using testutil::RunTrainer;
using testutil::TempDir;

namespace {

// Feeds small texts to the training file reader. The base class empties the run state before and
// after each test; Read then sets the limits and runs the reader, and the tests look at what it
// left in Org_Data, Org_Label, Org_Class_Freq and Real_Class_Label.
class ReaderTest : public testutil::RunStateTest {
  protected:
    // Reads content as a training file and returns what the reader printed.
    std::string Read(const std::string& content, int classes, int objects) {
        // The same name is overwritten on each call, so one test can read many contents in turn.
        std::string path = dir_.write("train.txt", content);
        // The reader gets only the path as an argument, so the limits have to stand in the run
        // state before the call, and after any ResetRunState of the caller.
        num_class = classes;
        num_obj = objects;
        // An error the reader throws passes through CaptureOutput, which ends the capture first;
        // the printed text is then lost and the caller sees the exception.
        return CaptureOutput([&] { ReadTrainData(path.c_str()); });
    }
    TempDir dir_;
};

// One readable file and the state it must leave. classes and objects are the limits given to the
// reader, which may exceed what the file uses: "unused class ids" allows 3 classes but finds 2, so
// freq and real have two entries.
struct ReadCase {
    const char* name;
    std::string content;
    int classes;
    int objects;
    Data_type data;
    // One class id per series, numbered by first appearance: the labels 2, 1, 2, 3 become 0, 1, 0,
    // 2, and real is then {2, 1, 3}.
    std::vector<int> labels;
    std::vector<int> freq;  // by the class ids found
    std::vector<int> real;  // Real_Class_Label of the class ids found
    std::string table;
};

const double kInf = std::numeric_limits<double>::infinity();

TEST_F(ReaderTest, TableOfFiles) {
    // Labels are cut to integers before they get an id. In "labels truncate toward zero", +2 and
    // 2.0000000e+00 share id 2, while -0.5 becomes label 0 and -1.9 becomes -1.
    const std::vector<ReadCase> cases = {
        {"minus one first",
         "-1 1 2\n1 3 4\n-1 5 6\n",
         2,
         3,
         {{1, 2}, {3, 4}, {5, 6}},
         {0, 1, 0},
         {2, 1},
         {-1, 1},
         "relabel [new,real] => [0,-1]  [1,1]  \n"},
        {"first appearance order",
         "2 0\n1 0\n2 0\n3 0\n",
         3,
         4,
         {{0}, {0}, {0}, {0}},
         {0, 1, 0, 2},
         {2, 1, 1},
         {2, 1, 3},
         "relabel [new,real] => [0,2]  [1,1]  [2,3]  \n"},
        {"unused class ids",
         "5 1\n7 2\n",
         3,
         2,
         {{1}, {2}},
         {0, 1},
         {1, 1},
         {5, 7},
         "relabel [new,real] => [0,5]  [1,7]  \n"},
        {"further lines ignored",
         "1 1\n2 2\n3 3\nnot read\n",
         3,
         2,
         {{1}, {2}},
         {0, 1},
         {1, 1},
         {1, 2},
         "relabel [new,real] => [0,1]  [1,2]  \n"},
        {"blanks and CRLF separate",
         "1 0.5   -2.25\r\n  2\r 7 \r\n",
         2,
         2,
         {{0.5, -2.25}, {7}},
         {0, 1},
         {1, 1},
         {1, 2},
         "relabel [new,real] => [0,1]  [1,2]  \n"},
        {"tabs, commas and mixed separators",
         "1 2\t3\t4\n1\t2,3\n1,2,,5 ,\t6\n",
         1,
         3,
         {{2, 3, 4}, {2, 3}, {2, 5, 6}},
         {0, 0, 0},
         {3},
         {1},
         "relabel [new,real] => [0,1]  \n"},
        {"labels truncate toward zero",
         "1.7 0\n-0.5 0\n+2 0\n1e1 0\n2.0000000e+00 0\n-1.9 0\n",
         5,
         6,
         {{0}, {0}, {0}, {0}, {0}, {0}},
         {0, 1, 2, 3, 2, 4},
         {1, 1, 2, 1, 1},
         {1, 0, 2, 10, -1},
         "relabel [new,real] => [0,1]  [1,0]  [2,2]  [3,10]  [4,-1]  \n"},
        {"value forms",
         "1 1e-3 .5 0x10 2.5e+2 -0 1e-400 9.9e153\n",
         1,
         1,
         {{0.001, 0.5, 16, 250, 0, 0, 9.9e153}},
         {0},
         {1},
         {1},
         "relabel [new,real] => [0,1]  \n"},
        {"trailing NaN is padding",
         "1 2 3 NaN nan -nan\n2 NaN NaN\n",
         2,
         2,
         {{2, 3}, {}},
         {0, 1},
         {1, 1},
         {1, 2},
         "relabel [new,real] => [0,1]  [1,2]  \n"},
        {"byte-order mark at the start",
         "\xEF\xBB\xBF"
         "3 1 2\n3 4\n",
         1,
         2,
         {{1, 2}, {4}},
         {0, 0},
         {2},
         {3},
         "relabel [new,real] => [0,3]  \n"},
        {"label without values, last line unterminated",
         "4\n4 1 2",
         1,
         2,
         {{}, {1, 2}},
         {0, 0},
         {2},
         {4},
         "relabel [new,real] => [0,4]  \n"},
    };
    for (const auto& c : cases) {
        // The fixture resets the state only around the whole test, so each row needs its own reset
        // or it would start with the series and class ids of the row before.
        ResetRunState();
        std::string printed = Read(c.content, c.classes, c.objects);
        SCOPED_TRACE(c.name);
        // The values are compared exactly. 1e-400 is too small for a double and must come out as
        // 0; -0 also equals 0 here, so its sign is not checked.
        EXPECT_EQ(Org_Data, c.data);
        EXPECT_EQ(Org_Label, c.labels);
        EXPECT_EQ(Org_Class_Freq, c.freq);
        // A wrong size ends the whole test here, before the loop below could ask for a class id
        // that was not found.
        ASSERT_EQ(Real_Class_Label.size(), c.real.size());
        for (int k = 0; k < static_cast<int>(c.real.size()); k++)
            EXPECT_EQ(Real_Class_Label[k], c.real[k]) << k;
        EXPECT_EQ(printed, c.table);
    }
}

// One line for ParseSeriesLine and its status. Each kOk line starts with the label 1, which the
// test relies on instead of a field for it.
struct LineCase {
    std::string line;
    kestrane::LineStatus status;
    std::vector<double> values;  // for kOk
};

TEST(SeriesLine, TokensNumbersAndPadding) {
    using kestrane::LineStatus;
    // NaN counts as padding only at the end of a line: "1 2 NaN NaN" gives {2}, but "1 NaN 2" is
    // kBadValue. The size limit lies just under 1e154, which is refused, while the other table
    // accepts 9.9e153. A vertical tab is no separator, although strtod would skip it as white
    // space.
    const std::vector<LineCase> cases = {
        {"1\t2,3 4\r", LineStatus::kOk, {2, 3, 4}},
        {"1 2 NaN NaN", LineStatus::kOk, {2}},
        {"1 NaN", LineStatus::kOk, {}},
        {"1 1e153 -1e153", LineStatus::kOk, {1e153, -1e153}},
        {"", LineStatus::kNoLabel, {}},
        {" ,\t\r", LineStatus::kNoLabel, {}},
        {"1 2 ?", LineStatus::kNotANumber, {}},
        {"1 abc 2", LineStatus::kNotANumber, {}},
        {"1 3x", LineStatus::kNotANumber, {}},
        {"abc 1", LineStatus::kNotANumber, {}},
        {"1 1.2.3", LineStatus::kNotANumber, {}},
        {"1 \v2", LineStatus::kNotANumber, {}},
        {"1 2;3", LineStatus::kNotANumber, {}},
        {"nan 1", LineStatus::kBadLabel, {}},
        {"1e10 1", LineStatus::kBadLabel, {}},
        {"1 NaN 2", LineStatus::kBadValue, {}},
        {"1 2 inf", LineStatus::kBadValue, {}},
        {"1 -inf NaN", LineStatus::kBadValue, {}},
        {"1 1e154", LineStatus::kBadValue, {}},
        {"1 -1e200 2", LineStatus::kBadValue, {}},
        {"1 1e400", LineStatus::kBadValue, {}},
        // Within a line: a token that is no number first, then the label.
        {"nan inf ?", LineStatus::kNotANumber, {}},
        {"inf 1 inf", LineStatus::kBadLabel, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line '" + c.line + "'");
        // No row expects -7, so a label of 1 afterwards must have been written by the call.
        int label = -7;
        std::vector<double> values;
        EXPECT_EQ(kestrane::ParseSeriesLine(c.line, &label, &values), c.status);
        // For the other statuses the test leaves open what label and values hold.
        if (c.status == LineStatus::kOk) {
            EXPECT_EQ(label, 1);
            EXPECT_EQ(values, c.values);
        }
    }
}

TEST(SeriesLine, ReaderCountsLinesAndSkipsOnlyALeadingByteOrderMark) {
    // The literal is split after each mark because a hex escape takes in all hex digits that
    // follow: "\xBF" directly before "1" or "4" would be read as one longer escape.
    std::istringstream in(
        "\xEF\xBB\xBF"
        "1 2\n\n2 3\n\xEF\xBB\xBF"
        "4 5\n");
    kestrane::SeriesReader reader(in);
    int label = 0;
    std::vector<double> values;
    using kestrane::LineStatus;
    EXPECT_EQ(reader.Next(&label, &values), LineStatus::kOk);
    EXPECT_EQ(label, 1);
    EXPECT_EQ(reader.line(), 1);
    EXPECT_EQ(reader.Next(&label, &values), LineStatus::kNoLabel);
    EXPECT_EQ(reader.Next(&label, &values), LineStatus::kOk);
    EXPECT_EQ(reader.line(), 3);
    // Here the mark is not at the start of the file, so it stays part of the first token, which is
    // then no number.
    EXPECT_EQ(reader.Next(&label, &values), LineStatus::kNotANumber);
    EXPECT_EQ(reader.line(), 4);
    EXPECT_EQ(reader.Next(&label, &values), LineStatus::kEnd);
}

TEST_F(ReaderTest, ErrorsAreThrownWithTheirCodeAndLine) {
    struct Case {
        std::string content;
        int objects;
        int code;
        long long line;
    };
    const std::vector<Case> cases = {
        {"1 1\n1 1\n1 ?\n", 3, ERR_NOT_A_NUMBER, 3},
        {"1 1\n2 1 NaN 2\n", 2, ERR_BAD_VALUE, 2},
        {"1 1\n", 2, ERR_FEW_LINES, 0},
        {"1 1\n2 2\n3 3\n", 3, ERR_TOO_MANY_CLASSES, 0},
    };
    for (const auto& c : cases) {
        ResetRunState();
        try {
            // The limit is 2 classes for every case, so the third label of the last case is one
            // too many.
            Read(c.content, 2, c.objects);
            ADD_FAILURE() << "no error for " << c.content;
        } catch (const kestrane::Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.content;
            EXPECT_EQ(e.line(), c.line) << c.content;
            EXPECT_EQ(e.what(), ErrorText(c.code, c.line));
        }
    }
}

TEST_F(ReaderTest, VeryLongLineIsReadWhole) {
    std::string line = "1";
    for (int i = 0; i < 250000; i++)
        line += " 1.5";  // 1,000,001 characters
    // The short second line shows that the reader goes on at the right place after the long one,
    // with nothing cut off or spilled into the next series.
    Read(line + "\n2 3\n", 2, 2);
    ASSERT_EQ(Org_Data.size(), 2u);
    EXPECT_EQ(Org_Data[0].size(), 250000u);
    EXPECT_EQ(Org_Data[0].back(), 1.5);
    EXPECT_EQ(Org_Data[1], std::vector<double>{3});
}

TEST(LabelToInt, DefinedOnlyForNumbersInIntRange) {
    int v = 0;
    EXPECT_TRUE(kestrane::LabelToInt(2147483647.9, &v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_TRUE(kestrane::LabelToInt(-2147483648.9, &v));
    // Written as a difference because 2147483648 does not fit an int, and the minus sign would
    // apply only after the literal.
    EXPECT_EQ(v, -2147483647 - 1);
    EXPECT_FALSE(kestrane::LabelToInt(2147483648.0, &v));
    EXPECT_FALSE(kestrane::LabelToInt(-2147483649.0, &v));
    EXPECT_FALSE(kestrane::LabelToInt(kInf, &v));
    EXPECT_FALSE(kestrane::LabelToInt(std::numeric_limits<double>::quiet_NaN(), &v));
}

// One file that the whole program must refuse. classes and objects are strings because they go
// onto the command line as they are.
struct BadFileCase {
    const char* name;
    const char* content;  // null: no file at all
    std::string classes;
    std::string objects;
    std::string tail;  // what the run prints after the header
};

TEST(ReaderErrors, EachBadFileGetsItsTextAndStatusOne) {
    const std::string table = "relabel";
    const std::vector<BadFileCase> cases = {
        {"missing file", nullptr, "2", "2", "Error!! Input file  not found."},
        {"empty file", "", "2", "1",
         "Error!! Input file  has fewer than Number_of_Instance series.\n"},
        {"fewer lines", "1 1 2\n2 1 2\n", "2", "3",
         "Error!! Input file  has fewer than Number_of_Instance series.\n"},
        {"blank line", "1 1 2\n\n2 1 2\n", "2", "3",
         "Error!! Input file  has a line without a label.\n"},
        {"separators only", "1 1 2\n \r\n", "2", "2",
         "Error!! Input file  has a line without a label.\n"},
        {"nan label", "nan 1 2\n", "2", "1",
         "Error!! Input file  has a label that is not an integer in range.\n"},
        {"inf label", "1 1\ninf 1 2\n", "2", "2",
         "Error!! Input file  has a label that is not an integer in range.\n"},
        {"huge label", "1e10 1 2\n", "2", "1",
         "Error!! Input file  has a label that is not an integer in range.\n"},
        {"more labels than classes", "1 1\n2 2\n3 3\n", "2", "3",
         "Error!! The input Dataset has more class than define. Please check.\n"},
        {"no classes", "1 1\n", "0", "1",
         "Error!! The input Dataset has more class than define. Please check.\n"},
        {"negative classes", "1 1\n", "-2", "1",
         "Error!! The input Dataset has more class than define. Please check.\n"},
        {"missing-value mark", "1 1 2\n2 1 ? 3\n", "2", "2",
         "Error!! Input file  has a token that is not a number at line 2.\n"},
        {"string label", "1 1 2\n\nabc 1 2\n", "2", "3",
         "Error!! Input file  has a line without a label.\n"},
        {"string label after a line", "1 1 2\nabc 1 2\n", "2", "2",
         "Error!! Input file  has a token that is not a number at line 2.\n"},
        {"inner NaN", "1 1 2\n1 1 2\n2 NaN 2\n", "2", "3",
         "Error!! Input file  has a missing or infinite value at line 3.\n"},
        {"infinite value", "1 inf\n", "2", "1",
         "Error!! Input file  has a missing or infinite value at line 1.\n"},
        {"value too large to square", "1 1\n2 -2e154\n", "2", "2",
         "Error!! Input file  has a missing or infinite value at line 2.\n"},
        {"a bad token before a bad label", "1 1\nnan 1 x\n", "2", "2",
         "Error!! Input file  has a token that is not a number at line 2.\n"},
        {"a bad label before a bad value", "1 1\nnan inf\n", "2", "2",
         "Error!! Input file  has a label that is not an integer in range.\n"},
        {"too many classes before a bad value", "1 1\n2 2\n3 inf\n", "2", "3",
         "Error!! The input Dataset has more class than define. Please check.\n"},
        {"line numbers count lines past the BOM",
         "\xEF\xBB\xBF"
         "1 1\n1 ?\n",
         "2", "2", "Error!! Input file  has a token that is not a number at line 2.\n"},
    };
    for (const auto& c : cases) {
        // A folder for each case keeps "missing file" truly without a file, and keeps outputs of
        // one run from being taken for those of another.
        TempDir dir;
        if (c.content) dir.write("train.txt", c.content);
        auto r = RunTrainer({"train.txt", c.classes, c.objects, "10", "5", "1"}, dir.path());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exit_code, 1);
        // The header ends at the first blank line; searching from 1 passes over a match at the
        // very start of the output.
        size_t header_end = r.out.find("\n\n", 1);
        // Without a match, header_end + 2 would wrap round to 1 and the comparison would run on
        // the wrong text.
        ASSERT_NE(header_end, std::string::npos);
        // Compares all the rest of the output, so a relabel table printed before the error would
        // fail the case too.
        EXPECT_EQ(r.out.substr(header_end + 2), c.tail);
        // A refused file must leave neither output file behind.
        EXPECT_FALSE(testutil::FileExists(dir.file("tree.txt")));
        EXPECT_FALSE(testutil::FileExists(dir.file("time.txt")));
    }
}

// On Linux a directory can be opened for reading and fails only at the first read, so a successful
// open alone does not show that there is a file.
TEST(ReaderErrors, DirectoryIsNotAFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    auto r = RunTrainer({"sub", "2", "2", "10", "5", "1"}, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    const std::string text = "Error!! Input file  not found.";
    // Keeps the subtraction below from wrapping round when the output is shorter than the text.
    ASSERT_GE(r.out.size(), text.size());
    EXPECT_EQ(r.out.substr(r.out.size() - text.size()), text);
}

}  // namespace
