// The Shapelet record: ranking, value semantics and its two reports.
#include <cmath>
#include <limits>

#include "test_util.h"

using testutil::CaptureOutput;

namespace {

// Sets just the three fields the ranking cases vary; the rest stay as the default constructor
// leaves them.
Shapelet Rec(double gain, int num_diff, double gap) {
    Shapelet s;
    s.gain = gain;
    s.num_diff = num_diff;
    s.gap = gap;
    return s;
}

// Both results are spelled out because neither follows from the other: equal pairs and pairs with
// a NaN gain expect false for a < b and for a > b.
struct RankCase {
    const char* name;
    Shapelet a, b;
    bool less;     // a < b
    bool greater;  // a > b
};

TEST(ShapeletRanking, TableOfPairs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A default record's gain is -100000000, so the -99999999.0 row is just above it and must win
    // despite its poor num_diff and gap.
    const std::vector<RankCase> cases = {
        {"two defaults rank equal", Shapelet(), Shapelet(), false, false},
        {"any real gain beats a default", Shapelet(), Rec(-99999999.0, 1000, -1e9), true, false},
        {"higher gain wins", Rec(0.2, 0, 5), Rec(0.3, 9, 0), true, false},
        {"lower gain loses", Rec(0.3, 9, 0), Rec(0.2, 0, 5), false, true},
        {"equal gain: smaller num_diff wins over a larger gap", Rec(0.5, 4, 9), Rec(0.5, 2, 1),
         true, false},
        {"equal gain and num_diff: larger gap wins", Rec(0.5, 2, 0.1), Rec(0.5, 2, 0.2), true,
         false},
        {"all equal rank equal", Rec(0.5, 2, 0.1), Rec(0.5, 2, 0.1), false, false},
        {"NaN gain is below nothing", Rec(nan, 0, 0), Rec(0.5, 0, 0), false, false},
        {"NaN gain is above nothing", Rec(0.5, 0, 0), Rec(nan, 0, 0), false, false},
        {"NaN against a default", Shapelet(), Rec(nan, 0, 0), false, false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name tells which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.name;
        EXPECT_EQ(c.a > c.b, c.greater) << c.name;
    }
}

TEST(ShapeletRecord, CopiesShareNoVectors) {
    std::vector<int> in = {1, 2};
    Shapelet a;
    a.setValueAll(1, 1, 1, 0, 0, 2, 0, in, in);
    in[0] = 99;  // the caller's vector is not the record's
    EXPECT_EQ(a.c_in[0], 1);
    Shapelet b = a;
    // Writing through b after the copy exposes shared storage: a.c_in[0] would read 7 and a.ts
    // would hold an element.
    b.c_in[0] = 7;
    b.ts.push_back(3);
    EXPECT_EQ(a.c_in[0], 1);
    EXPECT_TRUE(a.ts.empty());
}

TEST(ShapeletReport, LongReportOfARecord) {
    Shapelet s;
    // The arguments run gain, gap, threshold, series, position, length, num_diff, then the class
    // counts on either side of the slash.
    s.setValueAll(0.693147, 0.0123456, 1.234, 3, 17, 25, 2, {10, 0, 1}, {0, 9, 2});
    EXPECT_EQ(CaptureOutput([&] { s.printLong(3); }),
              "\nLen=25   @[  3, 17]  d_th= 1.23 gap=0.012346 gain= 0.69315 (2  )==>  10   0   1 "
              " /   0   9   2 \n");
    // Classes beyond the record's tables are reported as 0.
    EXPECT_EQ(CaptureOutput([&] { s.printLong(5); }),
              "\nLen=25   @[  3, 17]  d_th= 1.23 gap=0.012346 gain= 0.69315 (2  )==>  10   0   1 "
              "  0   0  /   0   9   2   0   0 \n");
}

TEST(ShapeletReport, LongReportOfADefaultRecord) {
    Shapelet s;
    // With 0 classes no counts are printed, so only the slash follows the arrow.
    EXPECT_EQ(CaptureOutput([&] { s.printLong(0); }),
              "\nLen=-1   @[ -1, -1]  d_th=100000000.00 gap=-100000000.000000 "
              "gain=-100000000.00000 (-1 )==>  / \n");
}

TEST(ShapeletReport, ShortReportOfATestSetFromATreeRow) {
    Shapelet s(0.5, 0.1, 9.0, 7, 8, 9, 4);
    // Replaces the constructor's 7, 8, 9 and its threshold with the row's values, while the gain
    // of 0.5 survives into the report.
    s.setValueTree(1, 2, 30, 2.25);
    EXPECT_EQ(CaptureOutput([&] { s.printShort(); }),
              "\nobj pos len dist_th   gain\n  1   2  30  2.2500 0.5000\n");
}

}  // namespace
