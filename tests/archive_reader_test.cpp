// Reading the archive's layouts: .ts header variants, .arff attributes and
// relational rows, delimited lines, the missing-value rules, the chosen
// dimension or every one as channels, and the errors with their lines.
#include "io/archive_reader.h"

#include "test_util.h"
#include "util/errors.h"

using kestrane::ArchiveData;
using kestrane::ArchiveLayout;
using kestrane::ArchiveOptions;
using kestrane::ArchiveReader;
using kestrane::ArchiveRecord;
using kestrane::kAllDimensions;
using testutil::TempDir;

namespace {

// Every record of a file, with the values as their texts.
struct Read {
    ArchiveLayout layout = ArchiveLayout::kDelimited;
    std::vector<std::string> labels;
    std::vector<std::vector<std::string>> texts;
    // The line of the file each record stands on, counted from 1 with blank and comment lines
    // included. The three vectors run in parallel, one entry per record.
    std::vector<long long> lines;
};

// Reads to the end of the file through one reader. A fault on any line throws out of here and the
// records gathered before it are lost, so tests that look at those records drive an ArchiveReader
// themselves.
Read ReadAll(const std::string& path, const ArchiveOptions& options = {}) {
    ArchiveReader reader(path, options);
    Read r;
    r.layout = reader.layout();
    ArchiveRecord record;
    while (reader.Next(&record)) {
        r.labels.push_back(record.label);
        // The same record object is passed to every call of Next, so its contents are copied out
        // before the following call overwrites them.
        r.texts.push_back(record.texts);
        r.lines.push_back(record.line);
    }
    return r;
}

// The text of the error reading a file gives, or "" when it reads.
std::string ErrorOf(const std::string& path, const ArchiveOptions& options = {}) {
    // Only the project's own Error is turned into text; any other exception leaves the helper and
    // fails the test. Because "" means success, comparing with an expected message also fails when
    // a faulty file is accepted.
    try {
        ReadAll(path, options);
    } catch (const kestrane::Error& e) {
        return e.what();
    }
    return "";
}

// The rows put under each header variant. The second ends in a missing value, which is dropped as
// padding and leaves "4" and "5". Its label is "walking" where most headers declare "Walking":
// labels match the declaration without regard to case and come back as the row writes them.
const char kTsData[] =
    "@data\n"
    "1.5,-2e-1,3:Standing\n"
    "4,5,?:walking\n";

TEST(ArchiveReader, TsHeaderVariantsReadAlike) {
    struct Case {
        const char* name;
        std::string header;
    };
    // Each header must lead to the same two records, so the expectations are written once below.
    // The variants differ in tag order, letter case, optional tags, comments and the bytes of a
    // byte-order mark.
    const std::vector<Case> cases = {
        {"the usual order",
         "@problemName Motion\n@timeStamps false\n@missing true\n@univariate true\n"
         "@equalLength true\n@seriesLength 3\n@classLabel true Standing Walking\n"},
        {"letter case and order",
         "@CLASSLABEL TRUE Standing Walking\n@univariate TRUE\n@ProblemName m\n"
         "@TimeStamps False\n"},
        {"@dimension", "@dimension 1\n@classLabel true Standing Walking\n"},
        {"@dimensions", "@dimensions 1\n@classLabel true Standing Walking\n"},
        {"a byte-order mark first",
         "\xEF\xBB\xBF@problemName m\n@classLabel true Standing Walking\n"},
        {"a byte-order mark in the first comment",
         "#\xEF\xBB\xBF# a description\n#\n@classLabel true Standing Walking\n"},
        {"% and # lines, blank lines",
         "% made by hand\n\n# more\n@problemName m\n%\n@classLabel true Standing Walking\n\n"},
        {"no @equalLength or @seriesLength, no declared labels", "@classLabel true\n"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Each header is read with LF and then with CRLF line ends. A carriage return left on a
        // line would show up in the labels, which come last on the data rows.
        for (bool crlf : {false, true}) {
            std::string text = c.header + kTsData;
            if (crlf) {
                std::string with_cr;
                for (char ch : text)
                    with_cr += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                text = with_cr;
            }
            const Read r = ReadAll(dir.write("f.ts", text));
            EXPECT_EQ(r.layout, ArchiveLayout::kTs) << c.name;
            EXPECT_EQ(r.labels, (std::vector<std::string>{"Standing", "walking"})) << c.name;
            EXPECT_EQ(r.texts,
                      (std::vector<std::vector<std::string>>{{"1.5", "-2e-1", "3"}, {"4", "5"}}))
                << c.name << (crlf ? " with CRLF" : "");
        }
    }
}

// Each file gets a name that suggests another layout: .arff content in data.ts, .ts content in
// data.arff, and a tab-separated line in data.ts.arff. A reader that went by the extension would
// fail on each of them.
TEST(ArchiveReader, LayoutComesFromTheContentNotTheName) {
    TempDir dir;
    const std::string arff =
        "@relation r\n@attribute a numeric\n@attribute b numeric\n@attribute c {x,y}\n@data\n"
        "1,2,x\n";
    const std::string ts = "@classLabel true x y\n@data\n1,2:x\n";
    const std::string tsv = "x\t1\t2\n";
    EXPECT_EQ(ReadAll(dir.write("data.ts", arff)).layout, ArchiveLayout::kArff);
    EXPECT_EQ(ReadAll(dir.write("data.arff", ts)).layout, ArchiveLayout::kTs);
    EXPECT_EQ(ReadAll(dir.write("data.ts.arff", tsv)).layout, ArchiveLayout::kDelimited);
    // The three contents hold the same series, label x with the values 1 and 2, so one expectation
    // serves for all once the layout is found.
    for (const char* name : {"data.ts", "data.arff", "data.ts.arff"}) {
        const Read r = ReadAll(dir.file(name));
        EXPECT_EQ(r.labels, std::vector<std::string>{"x"}) << name;
        EXPECT_EQ(r.texts, (std::vector<std::vector<std::string>>{{"1", "2"}})) << name;
    }
}

TEST(ArchiveReader, DelimitedLinesOfEveryArchiveStyle) {
    TempDir dir;
    // Each line has its own separators: runs of blanks with leading ones, tabs, commas, and a
    // single blank. The separator therefore has to be found anew for each line, not settled by the
    // first. The first field is the label, which need not be a number.
    const Read r = ReadAll(dir.write("mixed",
                                     "   2.0000000e+00  -6.4788540e-01  -6.4199155e-01\n"
                                     "1\t0.5\t0.25\tNaN\tNaN\n\n"
                                     "speed_bump,1,2,3\n"
                                     "  \t\n"
                                     "0 7\n"));
    EXPECT_EQ(r.layout, ArchiveLayout::kDelimited);
    EXPECT_EQ(r.labels, (std::vector<std::string>{"2.0000000e+00", "1", "speed_bump", "0"}));
    // The two NaN at the end of the second line are padding, so only 0.5 and 0.25 remain of its
    // four fields. Numbers keep the writing of the file, exponents included.
    EXPECT_EQ(r.texts,
              (std::vector<std::vector<std::string>>{
                  {"-6.4788540e-01", "-6.4199155e-01"}, {"0.5", "0.25"}, {"1", "2", "3"}, {"7"}}));
    EXPECT_EQ(r.lines, (std::vector<long long>{1, 2, 4, 6}));
}

TEST(ArchiveReader, ArffPaddingQuotedLabelsAndRelationalRows) {
    TempDir dir;
    // Tags in either letter case, a quoted attribute name with a blank in it, and labels in single
    // quotes, double quotes or with an escaped quote. Only the first data row ends in CRLF, so
    // line ends may be mixed within one file.
    const Read uni = ReadAll(dir.write("u.arff",
                                       "% PLAID-like\n@RELATION plaid\n\n"
                                       "@attribute att0 numeric\n@ATTRIBUTE 'att 1' REAL\n"
                                       "@attribute att2 numeric\n"
                                       "@attribute  target {'speed bump',\"flat\",'o\\'k'}\n"
                                       "@data\n"
                                       "8.6429E-4,2,3,'speed bump'\r\n"
                                       "% a comment among the rows\n"
                                       "1, ?, ?,flat\n"
                                       "5,6,7,'o\\'k'\n"));
    EXPECT_EQ(uni.layout, ArchiveLayout::kArff);
    // Labels arrive without their quotes and with escapes undone: the file's 'o\'k' becomes o'k.
    // The match against the declared labels has to work on this unquoted form.
    EXPECT_EQ(uni.labels, (std::vector<std::string>{"speed bump", "flat", "o'k"}));
    EXPECT_EQ(uni.texts, (std::vector<std::vector<std::string>>{
                             {"8.6429E-4", "2", "3"}, {"1"}, {"5", "6", "7"}}));
    EXPECT_EQ(uni.lines, (std::vector<long long>{9, 11, 12}));

    // The quoted field of a row holds one dimension per inner line, and the inner lines are parted
    // by a backslash and the letter n, not by a real line feed. Each has three values because the
    // relational attribute declares three. The second row uses double quotes and a quoted label,
    // which must read the same.
    const std::string relational =
        "@relation BasicMotions\n"
        "@attribute relationalAtt relational\n"
        "  @attribute att0 numeric\n  @attribute att1 numeric\n  @attribute att2 numeric\n"
        "@end relationalAtt\n"
        "@attribute activity {Standing,Running}\n"
        "@data\n"
        "'1,2,3\\n4,5,?\\n7,8,9',Standing\n"
        "\"-1,-2,-3\\n-4,?,?\\n-7,-8,-9\",'Running'\n";
    const std::string path = dir.write("r.arff", relational);
    for (int dim : {1, 2, 3}) {
        ArchiveOptions options;
        options.dimension = dim;
        const Read r = ReadAll(path, options);
        EXPECT_EQ(r.labels, (std::vector<std::string>{"Standing", "Running"}));
        // Indexed by dimension first and then by record, so expected[1] is dimension 2 of both
        // rows: "4,5,?" without its padding, and "-4,?,?" cut down to its one value.
        const std::vector<std::vector<std::vector<std::string>>> expected = {
            {{"1", "2", "3"}, {"-1", "-2", "-3"}},
            {{"4", "5"}, {"-4"}},
            {{"7", "8", "9"}, {"-7", "-8", "-9"}}};
        EXPECT_EQ(r.texts, expected[dim - 1]) << dim;
    }
    EXPECT_EQ(ErrorOf(path),
              "Error!! Input file " + path +
                  " line 9: the series have 3 dimensions: choose one (--dim K, K from 1 to 3).\n");
}

TEST(ArchiveReader, ChosenDimensionOfATsFile) {
    TempDir dir;
    const std::string path =
        dir.write("two.ts",
                  "@dimensions 2\n@univariate false\n@classLabel true a b\n@data\n"
                  "1,2,3:10,20:a\n4,5:40,50,60,?:b\n");
    EXPECT_EQ(ErrorOf(path), "Error!! Input file " + path +
                                 " line 5: the series have 2 dimensions: choose one (--dim K, "
                                 "K from 1 to 2).\n");
    ArchiveOptions options;
    options.dimension = 2;
    // Dimensions of one row may differ in length. In the second row, dimension 2 is "40,50,60,?"
    // and loses its padding to keep three values, while dimension 1 has two.
    EXPECT_EQ(ReadAll(path, options).texts,
              (std::vector<std::vector<std::string>>{{"10", "20"}, {"40", "50", "60"}}));
    options.dimension = 1;
    EXPECT_EQ(ReadAll(path, options).texts,
              (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"4", "5"}}));
}

// Every dimension read at once, as the record's channels in the file's
// order: each with its own length, its own padding and its own gaps filled
// from its own values; its texts one after the other in the line's buffer.
TEST(ArchiveReader, EveryDimensionAsChannels) {
    using Channels = std::vector<std::vector<std::string>>;
    struct Record {
        std::string label;
        Channels texts;
        // How many trailing missing values were dropped from each channel. The record's own
        // padding is checked against the sum of these.
        std::vector<size_t> padding;  // of each channel
        std::vector<bool> filled;     // of every value, channel after channel
    };
    struct Case {
        const char* name;
        std::string content;
        bool fill;
        std::vector<Record> records;
    };
    // One of the forms strtod reads as nan, so it counts as a missing value. At 21 characters it
    // is longer than the text that replaces it, while "?" is a single character; together they
    // test rewriting in both directions.
    const std::string mark = "nan(0123456789abcdef)";
    const std::string relational =
        "@relation r\n@attribute rows relational\n"
        "  @attribute a0 numeric\n  @attribute a1 numeric\n  @attribute a2 numeric\n"
        "@end rows\n@attribute c {x,y}\n@data\n";
    // Stands for "nothing was filled": the check below turns an empty list into one false per
    // value, so that cases without filling need not spell it out.
    const std::vector<bool> none;
    // In the filled case, the middle channel ?,4,?,7,? becomes 4, 4, 5.5, 7: the leading gap
    // copies 4, the inner one is halfway between 4 and 7, and the last mark is padding. The outer
    // channels fill with 2 and 6. A channel with nothing but missing values stays in its place
    // with no texts, as in "?,?:6:y", where it has padding 2.
    const std::vector<Case> cases = {
        {".ts, equal lengths",
         "@dimensions 3\n@classLabel true x "
         "y\n@data\n1,2,3:4,5,6:7,8,9:x\n-1,-2,-3:0,0,0:1e3,2,3:y\n",
         false,
         {{"x", {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}}, {0, 0, 0}, none},
          {"y", {{"-1", "-2", "-3"}, {"0", "0", "0"}, {"1e3", "2", "3"}}, {0, 0, 0}, none}}},
        {".ts, lengths and padding of their own, an empty channel",
         "@classLabel true\n@data\n1 , 2,?:3,4,5,NaN:x\n?,?:6:y\n7:?:z\n",
         false,
         {{"x", {{"1", "2"}, {"3", "4", "5"}}, {1, 1}, none},
          {"y", {{}, {"6"}}, {2, 0}, none},
          {"z", {{"7"}, {}}, {0, 1}, none}}},
        {".ts, gaps filled within their channel",
         // The second channel's leading gap takes its own first value, not
         // the first channel's last; a mark longer than its text, and one
         // shorter, move every channel after them.
         "@classLabel true\n@data\n1," + mark + ",3:?,4,?,7,?:5,?,7:x\n",
         true,
         {{"x",
           {{"1", "2", "3"}, {"4", "4", "5.5", "7"}, {"5", "6", "7"}},
           {0, 1, 0},
           {0, 1, 0, 1, 0, 1, 0, 0, 1, 0}}}},
        {"relational .arff, padding of their own",
         relational + "'1,2,3\\n4,?,?\\n?,?,?',x\n\"7,8,9\\n1,2,?\\n3,2,1\",'y'\n",
         false,
         {{"x", {{"1", "2", "3"}, {"4"}, {}}, {0, 2, 3}, none},
          {"y", {{"7", "8", "9"}, {"1", "2"}, {"3", "2", "1"}}, {0, 1, 0}, none}}},
        {"relational .arff of one dimension",
         relational + "'1,2,?',x\n",
         false,
         {{"x", {{"1", "2"}}, {1}, none}}},
        {"a delimited file: one channel",
         "x 1 2 NaN\ny 3\n",
         false,
         {{"x", {{"1", "2"}}, {1}, none}, {"y", {{"3"}}, {0}, none}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("channels", c.content);
        // With numbers off, only the texts are kept and the values must be empty; texts, padding
        // and filled flags must not depend on the option.
        for (bool numbers : {true, false}) {
            ArchiveOptions options;
            options.dimension = kAllDimensions;
            options.fill_linear = c.fill;
            options.numbers = numbers;
            ArchiveReader reader(path, options);
            ArchiveRecord r;
            for (const Record& want : c.records) {
                ASSERT_TRUE(reader.Next(&r)) << c.name;
                EXPECT_EQ(r.label, want.label) << c.name;
                // This has to stop the test, not just note a failure: the loop below asks for each
                // expected channel by its index.
                ASSERT_EQ(r.texts.channels(), want.texts.size()) << c.name;
                EXPECT_EQ(reader.dimensions(), static_cast<int>(want.texts.size())) << c.name;
                std::vector<std::string> all;
                size_t padding = 0;
                for (size_t k = 0; k < want.texts.size(); k++) {
                    const std::vector<std::string>& texts = want.texts[k];
                    const std::string name = std::string(c.name) + ", channel " + std::to_string(k);
                    std::string joined, by_place;
                    std::vector<double> read;
                    for (size_t i = 0; i < texts.size(); i++) {
                        joined += (i > 0 ? " " : "") + texts[i];
                        // Indices into texts run through the whole record, so a channel's values
                        // start at channel_begin(k). In the filled case the middle channel begins
                        // at 3, and its 5.5 is text 5.
                        by_place += (i > 0 ? " " : "") + r.texts[r.texts.channel_begin(k) + i];
                        // The expected number is read from the expected text, so the comparison
                        // can be exact even for values with no exact binary form.
                        read.push_back(std::strtod(texts[i].c_str(), nullptr));
                    }
                    EXPECT_EQ(r.texts.channel_end(k) - r.texts.channel_begin(k), texts.size())
                        << name;
                    EXPECT_EQ(r.texts.channel(k), joined) << name;
                    EXPECT_EQ(by_place, joined) << name << ", each text by its place";
                    EXPECT_EQ(r.ChannelValues(k), numbers ? read : std::vector<double>()) << name;
                    all.insert(all.end(), texts.begin(), texts.end());
                    padding += want.padding[k];
                }
                // The record also compares as one flat list, channel after channel, whatever the
                // lengths. This catches texts that are right within a channel but stored out of
                // order.
                EXPECT_EQ(r.texts, all) << c.name;
                EXPECT_EQ(r.channel_padding, want.padding) << c.name;
                // The total over the channels: in the case with lengths of their own, the first
                // record drops one value from each of two channels, which makes 2.
                EXPECT_EQ(r.padding, padding) << c.name;
                EXPECT_EQ(r.filled,
                          want.filled.empty() ? std::vector<bool>(all.size(), false) : want.filled)
                    << c.name;
            }
            EXPECT_FALSE(reader.Next(&r)) << c.name;
        }
    }
}

TEST(ArchiveReader, MissingValuesArePaddingOrFilled) {
    TempDir dir;
    const std::string path = dir.write("gaps.txt",
                                       "1 ? 2 ? ? 5 NaN ?\n"  // leading, inner pair, trailing
                                       "2 ? nan\n"            // all missing
                                       "3 1 2 3\n");
    // Values are counted after the label, so the leading mark is value 1. Without filling, the
    // first missing value that has a present one after it refuses the line; marks at the end never
    // do.
    EXPECT_EQ(ErrorOf(path), "Error!! Input file " + path +
                                 " line 1: value 1 is missing (?) inside the series; --fill "
                                 "linear interpolates it.\n");

    ArchiveOptions options;
    options.fill_linear = true;
    ArchiveReader reader(path, options);
    ArchiveRecord r;
    ASSERT_TRUE(reader.Next(&r));
    // The first present value before the first one; 2 + (5 - 2) * k / 3
    // between 2 and 5; the end is padding.
    EXPECT_EQ(r.values, (std::vector<double>{2, 2, 3, 4, 5}));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"2", "2", "3", "4", "5"}));
    EXPECT_EQ(r.filled, (std::vector<bool>{true, false, true, true, false}));
    // The NaN and the ? after 5 are dropped even with filling on, since there is no later value to
    // interpolate towards.
    EXPECT_EQ(r.padding, 2u);
    ASSERT_TRUE(reader.Next(&r));
    // A series with nothing present is not an error: the record arrives with no values, and both
    // of its marks count as padding.
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(r.padding, 2u);
    ASSERT_TRUE(reader.Next(&r));
    // The record was used for a line with filled values before, so this also shows that the flags
    // are set afresh for each line.
    EXPECT_EQ(r.filled, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(reader.Next(&r));

    // A filled value is written as the shortest text of its double.
    const Read thirds = ReadAll(dir.write("thirds.txt", "1 0 ? ? 1\n"), options);
    // The gap has two values between 0 and 1, so they are 0 + 1 * 1 / 3 and 0 + 1 * 2 / 3. The
    // texts have as many digits as it takes to read the same doubles back, no fixed precision.
    EXPECT_EQ(thirds.texts[0],
              (std::vector<std::string>{"0", "0.3333333333333333", "0.6666666666666666", "1"}));
}

// The texts of a record, as a list, one by one and joined, and its values
// (none when only the texts are kept) as those texts read.
void ExpectTexts(const ArchiveRecord& r, const std::vector<std::string>& texts, bool numbers,
                 const std::string& name) {
    // The texts are checked in three ways, as a whole, by index and joined, because each reads the
    // record's storage through a different function.
    EXPECT_EQ(r.texts, texts) << name;
    std::vector<std::string> by_place;
    std::vector<double> read;
    std::string joined;
    for (size_t i = 0; i < texts.size(); i++) {
        // Guards the index: a record with too few texts then makes by_place shorter and fails the
        // comparison, instead of reading past the end.
        if (i < r.texts.size()) by_place.push_back(r.texts[i]);
        read.push_back(std::strtod(texts[i].c_str(), nullptr));
        joined += (i > 0 ? " " : "") + texts[i];
    }
    EXPECT_EQ(by_place, texts) << name << ", each text by its place";
    EXPECT_EQ(r.texts.joined(), joined) << name;
    EXPECT_EQ(r.values, numbers ? read : std::vector<double>()) << name;
}

// A line of tens of thousands of values, read in many pieces and rewritten
// in place, in every layout with CRLF line ends, then a short line: every
// text is the file's, the last one up to the line's end.
TEST(ArchiveReader, LongLinesKeepEveryText) {
    const size_t n = 40001;
    std::vector<std::string> texts;
    std::string blanks, commas, quoted, attributes;
    for (size_t i = 0; i < n; i++) {
        // The texts vary in length, sign and form: 0 gives "-0e-3", 1 gives "1.25", 7 gives
        // "-7.25" and 21 gives "-21e-3". A text cut or shifted at the edge of a piece would
        // therefore differ from its neighbours.
        texts.push_back((i % 7 == 0 ? "-" : "") + std::to_string(i) + (i % 3 ? ".25" : "e-3"));
        // Values at even places follow a blank, a comma and a tab, the others a single blank. Such
        // a mixed run must count as one separator and not as an empty value.
        blanks += (i % 2 ? " " : " ,\t") + texts[i];
        commas += (i > 0 ? "," : "") + texts[i];
        // Every fifth value is quoted, so quotes have to be removed in the middle of the line
        // while the bare values around them stay whole. Each value ends in a comma because the
        // label follows the last one.
        quoted += (i % 5 ? texts[i] : "'" + texts[i] + "'") + ",";
        attributes += "@attribute a" + std::to_string(i) + " numeric\r\n";
    }
    const std::string relational = "@relation r\r\n@attribute rows relational\r\n" + attributes +
                                   "@end rows\r\n@attribute c {7,8}\r\n@data\r\n";
    struct Case {
        const char* name;
        std::string content;
        int dimension;
        std::vector<std::string> short_texts;  // of the line after the long one
    };
    // The last line has no line end, so its label or last value runs to the end of the file. In
    // the two .arff cases it cannot be short, since a row must have as many values as the header
    // declares; there the same texts are expected again, in the numeric case without the quotes.
    // In the .ts case the long series is dimension 2, behind a short one.
    const std::vector<Case> cases = {
        {"delimited", "7" + blanks + "\r\n8 1 2", 0, {"1", "2"}},
        {".ts", "@classLabel true 7 8\r\n@data\r\n1,2:" + commas + ":7\r\n3:4,5:8", 2, {"4", "5"}},
        {"relational .arff", relational + "'" + commas + "',7\r\n'" + commas + "',8", 0, texts},
        {"numeric .arff",
         "@relation r\r\n" + attributes + "@attribute c {7,8}\r\n@data\r\n" + quoted + "7\r\n" +
             commas + ",8",
         0, texts},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("long", c.content);
        for (bool numbers : {true, false}) {
            ArchiveOptions options;
            options.dimension = c.dimension;
            options.numbers = numbers;
            ArchiveReader reader(path, options);
            ArchiveRecord r;
            ASSERT_TRUE(reader.Next(&r)) << c.name;
            EXPECT_EQ(r.label, "7") << c.name;
            ExpectTexts(r, texts, numbers, c.name);
            // The second record follows a line that may have been far longer, so anything left
            // over from that line would show in its texts.
            ASSERT_TRUE(reader.Next(&r)) << c.name;
            EXPECT_EQ(r.label, "8") << c.name;
            ExpectTexts(r, c.short_texts, numbers, std::string(c.name) + ", the short line");
            EXPECT_FALSE(reader.Next(&r)) << c.name;
        }
    }
}

// Filled values take the place of their missing marks, which may be longer
// or shorter than their texts, in either order along the line; a gap may
// span the texts' stride of 64.
TEST(ArchiveReader, FilledTextsTakeTheirMarksPlace) {
    const std::string mark = "nan(0123456789abcdef)";
    // The label 1, then three leading marks that all take the first present value, 3. With those
    // three in front, the value i stands at index i, which makes the position of the later gap
    // easy to see.
    std::string across = "1 ? ? ?";  // values 3 3 3, then 3 ... 130
    std::vector<std::string> across_texts = {"3", "3", "3"};
    std::vector<bool> across_filled = {true, true, true};
    for (int i = 3; i <= 130; i++) {
        // Between 56 and 72, each value is 56 + k * 16 / 16: exactly i.
        const bool missing = i > 56 && i < 72;
        across += " " + (missing ? (i % 2 ? "?" : mark) : std::to_string(i));
        across_texts.push_back(std::to_string(i));
        across_filled.push_back(missing);
    }
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> texts;
        std::vector<bool> filled;
        size_t padding;
    };
    // In "longer, then shorter", the ? between 0 and 1 becomes 0.5, the long mark between 1 and 3
    // becomes 2, and the last two marks are padding. In "shorter, then longer", the two ? between
    // 3 and 4 become thirds whose texts need 18 characters each, far more than the marks they
    // replace.
    const std::vector<Case> cases = {
        {"a mark longer than its text", "1 1 " + mark + " 3", {"1", "2", "3"}, {0, 1, 0}, 0},
        {"longer, then shorter",
         "1 0 ? 1 " + mark + " 3 ? NaN",
         {"0", "0.5", "1", "2", "3"},
         {0, 1, 0, 1, 0},
         2},
        {"shorter, then longer",
         "1 1 " + mark + " 3 ? ? 4",
         {"1", "2", "3", "3.3333333333333335", "3.6666666666666665", "4"},
         {0, 1, 0, 1, 1, 0},
         0},
        {"a gap at the start and one across a stride", across, across_texts, across_filled, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A plain second line follows each case, to show that moving texts about in the first
        // leaves nothing behind for the next record.
        const std::string path = dir.write("gaps.txt", c.line + "\n2 5\n");
        for (bool numbers : {true, false}) {
            ArchiveOptions options;
            options.fill_linear = true;
            options.numbers = numbers;
            ArchiveReader reader(path, options);
            ArchiveRecord r;
            ASSERT_TRUE(reader.Next(&r));
            ExpectTexts(r, c.texts, numbers, c.name);
            EXPECT_EQ(r.filled, c.filled) << c.name;
            EXPECT_EQ(r.padding, c.padding) << c.name;
            ASSERT_TRUE(reader.Next(&r));
            ExpectTexts(r, {"5"}, numbers, std::string(c.name) + ", the line after");
        }
    }
}

TEST(ArchiveReader, RecordsArriveBeforeAFaultFurtherDown) {
    TempDir dir;
    const std::string path = dir.write("late.ts", "@classLabel true\n@data\n1,2:a\n1,x:a\n");
    ArchiveReader reader(path, {});
    ArchiveRecord r;
    ASSERT_TRUE(reader.Next(&r));
    EXPECT_EQ(r.label, "a");
    try {
        reader.Next(&r);
        // Reached only when Next returns without throwing, whether it gives a record or reports
        // the end.
        ADD_FAILURE() << "line 4 read";
    } catch (const kestrane::Error& e) {
        EXPECT_EQ(e.line(), 4);
    }
}

TEST(ArchiveReader, RefusedFilesNameTheirLine) {
    struct Case {
        const char* content;
        // Begins with the line number, as the fixed part of the message ends in "line ". The
        // closing full stop is added by the check as well.
        std::string message;  // after "line "
        // Goes into the options as it is: 0 chooses no dimension, kAllDimensions asks for every
        // one as channels.
        int dimension;
    };
    const char* arff_head = "@relation r\n@attribute a numeric\n@attribute b numeric\n";
    // The line named is where the fault shows, which is not always where it lies: a missing
    // @classLabel is reported at @data, and a header without @data at its last line. A misplaced
    // nominal attribute is named by its own line, yet a bad tag further down is reported ahead of
    // it. Where no dimension count is declared, the first row sets it: after "1,2:3:a" a later
    // "9:a" is refused for holding 1 instead of 2. Value numbers restart in each dimension.
    const std::vector<Case> cases = {
        {"@timeStamps true\n@classLabel true a\n@data\n(1,2):a\n",
         "1: time-stamped values (@timeStamps true) are not supported; the values must be plain "
         "numbers",
         0},
        {"@problemName p\n@classLabel false\n@data\n1,2\n",
         "2: the file has no class labels (@classLabel false)", 0},
        {"@classLabel true a\n@targetLabel true\n@data\n1,2:3.5\n",
         "2: the file holds regression targets (@targetLabel true), not class labels", 0},
        {"@problemName p\n@data\n1,2:a\n",
         "2: the header has no '@classLabel true' line: the series need class labels", 0},
        {"@classLabel true a\n1,2:a\n",
         "2: expected a header tag (@name value), a comment or @data", 0},
        {"@classLabel true a\n", "1: the file ends before @data", 0},
        {"@dimensions two\n", "1: @dimensions takes a whole number from 1, not 'two'", 0},
        {"@missing maybe\n", "1: @missing takes true or false, not 'maybe'", 0},
        {"@classLabel true a b\n@data\n1,2:c\n", "3: the label 'c' is not one the header declares",
         0},
        {"@classLabel true\n@data\n1,2:a\n1,2\n", "4: expected the values, a ':' and the label", 0},
        {"@classLabel true\n@data\n1,2:\n", "3: the label is empty", 0},
        {"@classLabel true\n@data\n1,2:?\n", "3: the label is missing (?)", 0},
        {"@classLabel true\n@data\n1,,2:a\n", "3: value 2 is empty", 0},
        {"@classLabel true\n@data\n1,2:3:a\n5,6:7,8:a\n9:a\n",
         "5: the line holds 1 dimensions, the file's series 2", 1},
        {"@dimensions 3\n@classLabel true\n@data\n1,2:3:a\n",
         "4: the line holds 2 dimensions, the file's series 3", 2},
        {"@classLabel true\n@data\n1,2:3:a\n", "3: there is no dimension 3: the series have 2", 3},
        {"1 2 3\n4 5 abc\n", "2: value 2, 'abc', is not a number", 0},
        {"1 2 inf\n", "1: value 2, 'inf', is infinite or of magnitude 1e154 or more", 0},
        {"1 2 -1e200\n", "1: value 2, '-1e200', is infinite or of magnitude 1e154 or more", 0},
        {"1 2 3\nnan 4\n", "2: the label is missing (nan)", 0},
        {"1 2 3\n", "1: there is no dimension 2: the series have 1", 2},
        // Every dimension: each line as many as the first, or as the header
        // declares.
        {"@classLabel true\n@data\n1,2:3:a\n5,6:7,8:a\n9:a\n",
         "5: the line holds 1 dimensions, the file's series 2", kAllDimensions},
        {"@dimensions 3\n@classLabel true\n@data\n1,2:3:a\n",
         "4: the line holds 2 dimensions, the file's series 3", kAllDimensions},
        {"@classLabel true\n@data\n1,2:3,?,4:a\n",
         "3: dimension 2, value 2 is missing (?) inside the series; --fill linear interpolates "
         "it",
         kAllDimensions},
        {"@classLabel true\n@data\n1,2:3,x:a\n", "3: dimension 2, value 2, 'x', is not a number",
         kAllDimensions},
        {"@classLabel true\n@data\n1,2:3:4,,5:a\n", "3: dimension 3, value 2 is empty",
         kAllDimensions},
        {"@relation r\n@attribute rel relational\n@attribute a numeric\n@attribute b numeric\n"
         "@end rel\n@attribute c {x}\n@data\n'1,2\\n3,4',x\n\n'1,2\\n3,4\\n5,6',x\n",
         "10: the line holds 3 dimensions, the file's series 2", kAllDimensions},
        {"@relation r\n@attribute rel relational\n@attribute a numeric\n@attribute b numeric\n"
         "@end rel\n@attribute c {x}\n@data\n'1,2\\n3',x\n",
         "8: dimension 2 holds 1 values, the relational attribute declares 2", kAllDimensions},
        {"@relation r\n@attribute a string\n",
         "2: attribute type 'string' is not supported: the series are numeric or relational "
         "attributes, the class a nominal {...} or numeric one",
         0},
        {"@relation r\n@attribute c {x,y}\n@attribute a numeric\n@attribute d {x,y}\n@data\n",
         "2: attribute 'c' is nominal; only the last attribute, the class, may be", 0},
        {"@relation r\n@attribute c {x,y}\n@data\n",
         "3: the header declares no series before @data: expected attributes of the values, then "
         "the class attribute",
         0},
        {"@relation r\n@attribute rel relational\n@attribute a numeric\n@end rel\n"
         "@attribute b numeric\n@attribute c {x}\n@data\n",
         "2: a relational attribute must be the only attribute before the class", 0},
        {"@relation r\n@attribute rel relational\n@attribute a numeric\n@data\n",
         "4: @data before the @end of the relational attribute", 0},
        {"@relation r\n@attribute a numeric\n@atribute b numeric\n",
         "3: expected @attribute, @end or @data", 0},
        {"@relation r\n@attribute c {x,y}\n@attribute a numeric\n@atribute b numeric\n",
         "4: expected @attribute, @end or @data", 0},
        {"@relation r\n@attribute a numeric\n@attribute c {x,y}\n@attribute d {x,y}\n"
         "@attribute e {x,y}\n@data\n",
         "3: attribute 'c' is nominal; only the last attribute, the class, may be", 0},
    };
    // Faults in the rows under a sound header of two numeric attributes and a class. The numeric
    // class attribute accepts no word as a label, and the nominal one accepts only what it
    // declares.
    const std::vector<Case> arff_rows = {
        {"@attribute c {x,y}\n@data\n1,2\n", "6: the row holds 2 fields, the attributes declare 3",
         0},
        {"@attribute c {x,y}\n@data\n1,2,'x\n",
         "6: a quoted field is not closed, or text follows its closing quote", 0},
        {"@attribute c {x,y}\n@data\n{0 1, 2 x}\n",
         "6: sparse rows ({index value, ...}) are not supported", 0},
        {"@attribute c {x,y}\n@data\n1,2,z\n", "6: the label 'z' is not one the header declares",
         0},
        {"@attribute c {x,y}\n@data\n1,2,?\n", "6: the label is missing (?)", 0},
        {"@attribute c numeric\n@data\n1,2,up\n",
         "6: the class attribute is numeric, but the label 'up' is not a number", 0},
        {"@attribute c {x,y}\n@data\n?,2,x\n",
         "6: value 1 is missing (?) inside the series; --fill linear interpolates it", 0},
    };
    TempDir dir;
    // Compares the whole message, path and closing line feed included, so a change in its wording
    // fails here. The content is printed with a failure because all cases share one file name.
    auto check = [&](const std::string& content, const Case& c) {
        const std::string path = dir.write("bad", content);
        ArchiveOptions options;
        options.dimension = c.dimension;
        EXPECT_EQ(ErrorOf(path, options),
                  "Error!! Input file " + path + " line " + c.message + ".\n")
            << content;
    };
    for (const auto& c : cases)
        check(c.content, c);
    // The content is made a string first, since two char pointers cannot be added.
    for (const auto& c : arff_rows)
        check(arff_head + std::string(c.content), c);

    // A file without records is an error of its own and names no line, both when there are only
    // comments and blank lines and when a complete header has no rows below it.
    const std::string empty = dir.write("empty", "\n% nothing\n\n");
    EXPECT_EQ(ErrorOf(empty), "Error!! Input file " + empty + " holds no series.\n");
    const std::string no_rows = dir.write("norows.ts", "@classLabel true\n@data\n\n");
    EXPECT_EQ(ErrorOf(no_rows), "Error!! Input file " + no_rows + " holds no series.\n");
    // The path of the temporary folder itself: a folder must be refused as a file that can't be
    // opened, not read as one without series.
    EXPECT_EQ(ErrorOf(dir.path()), "Error!! Input file " + dir.path() + " can't be opened.\n");
}

TEST(IntegerLabel, WholeNumbersInAnyWritingOnly) {
    // The value counts and not the writing, so exponents and hexadecimal pass as long as the
    // number is whole. The smallest int is written as a subtraction because 2147483648 does not
    // fit an int before the minus is applied.
    const std::vector<std::pair<const char*, int>> whole = {{"1", 1},
                                                            {"1.0", 1},
                                                            {"2.0000000e+00", 2},
                                                            {"-1", -1},
                                                            {"+3", 3},
                                                            {"0x10", 16},
                                                            {"-2147483648", -2147483647 - 1}};
    for (const auto& w : whole) {
        int v = 0;
        EXPECT_TRUE(kestrane::IntegerLabel(w.first, &v)) << w.first;
        EXPECT_EQ(v, w.second) << w.first;
    }
    // 1e10 and 2147483648 are whole but too large for int, the latter by one. Blanks on either
    // side are refused, as are the empty text, nan and inf.
    for (const char* text :
         {"1.5", "Standing", "1e10", "2147483648", "nan", "inf", "", " 1", "1 "}) {
        int v = 0;
        EXPECT_FALSE(kestrane::IntegerLabel(text, &v)) << text;
    }
}

TEST(LoadArchive, WholeFileAsNumbers) {
    TempDir dir;
    ArchiveOptions options;
    options.dimension = 2;
    options.fill_linear = true;
    // Dimension 2 of the first row is "1,?,3,?": the gap becomes 2, halfway between 1 and 3, and
    // the last mark is dropped. The second row has the single value -0.5, so the series of one
    // file may differ in length.
    const ArchiveData data = kestrane::LoadArchive(
        dir.write("m.ts", "@classLabel true\n@data\n1:1,?,3,?:up\n2:-0.5:down\n"), options);
    EXPECT_EQ(data.labels, (std::vector<std::string>{"up", "down"}));
    // The inner braces are the channels of a series. With one dimension chosen, each series has
    // exactly one.
    EXPECT_EQ(data.series, (std::vector<kestrane::SeriesChannels>{{{1, 2, 3}}, {{-0.5}}}));
}

}  // namespace
