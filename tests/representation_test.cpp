// The representations a forest's trees see a series in: raw, first
// differences, and dilation d phase p, each against the points written out
// by hand; their names, and the names refused.
#include <string>
#include <vector>

#include "model/forest.h"
#include "test_util.h"

namespace {

using kestrane::InRepresentation;
using kestrane::LengthIn;
using kestrane::ParseRepresentation;
using kestrane::ParseRepresentations;
using kestrane::Representation;
using kestrane::RepresentationName;
using kestrane::SeriesChannels;

// Six and seven points make the two phases of dilation 2 come out both even and uneven: of six
// points each phase keeps three, of seven phase 0 keeps indices 0, 2, 4, 6 and phase 1 keeps 1, 3,
// 5.
const std::vector<double> kSix = {3, 1, 4, 1, 5, 9};
const std::vector<double> kSeven = {3, 1, 4, 1, 5, 9, 2};

TEST(Representations, SeeTheSeriesAsWrittenOutByHand) {
    struct Case {
        const char* name;
        std::vector<double> series;
        std::vector<double> seen;
    };
    // Dilation d phase p keeps the points at p, p + d, p + 2d and so on while the index is inside
    // the series. For dilation3-phase1 of seven points that is indices 1 and 4, values 1 and 5;
    // the next, 7, is past the end. Differences are each point less the one before, so they come
    // out one shorter and a single point leaves none.
    const std::vector<Case> cases = {
        {"raw", kSix, kSix},
        {"raw", {}, {}},
        {"differences", kSix, {-2, 3, -3, 4, 4}},
        {"differences", kSeven, {-2, 3, -3, 4, 4, -7}},
        {"differences", {8}, {}},
        {"dilation2-phase0", kSix, {3, 4, 5}},
        {"dilation2-phase0", kSeven, {3, 4, 5, 2}},
        {"dilation2-phase1", kSix, {1, 1, 9}},
        {"dilation2-phase1", kSeven, {1, 1, 9}},
        {"dilation2-phase1", {8}, {}},
        {"dilation2-phase1", {8, 6}, {6}},
        {"dilation2-phase0", {8}, {8}},
        {"dilation3-phase2", kSix, {4, 9}},
        {"dilation3-phase2", kSeven, {4, 9}},
        {"dilation3-phase1", kSeven, {1, 5}},
        {"dilation3-phase2", {8, 6}, {}},
        // The dilation at or beyond the length: the phase's point, or none.
        {"dilation7-phase0", kSeven, {3}},
        {"dilation7-phase6", kSeven, {2}},
        {"dilation1000000-phase0", kSeven, {3}},
        {"dilation1000000-phase999999", kSeven, {}},
    };
    for (const Case& c : cases) {
        Representation r;
        // Stops the test at a name that does not parse, since the checks below need the parsed
        // value.
        ASSERT_TRUE(ParseRepresentation(c.name, &r)) << c.name;
        const std::string what = std::string(c.name) + " of " + std::to_string(c.series.size());
        EXPECT_EQ(InRepresentation(c.series, r), c.seen) << what;
        // LengthIn is given only the number of points, so its arithmetic has to agree with the
        // series really built, down to a length of zero.
        EXPECT_EQ(LengthIn(r, c.series.size()), c.seen.size()) << what;
    }
}

TEST(Representations, TakeEachChannelOnItsOwnLength) {
    // With channels of 7, 2 and 1 points, the last has no index 1 and no pair to subtract. It
    // stays as an empty channel, so the number and order of channels hold.
    const SeriesChannels series = {kSeven, {8, 6}, {5}};
    EXPECT_EQ(InRepresentation(series, Representation::Dilated(2, 1)),
              (SeriesChannels{{1, 1, 9}, {6}, {}}));
    EXPECT_EQ(InRepresentation(series, Representation::kDifferences),
              (SeriesChannels{{-2, 3, -3, 4, 4, -7}, {-2}, {}}));
    EXPECT_EQ(InRepresentation(series, Representation::kRaw), series);
}

TEST(Representations, NamesReadBackAndNothingElseIsOne) {
    const std::vector<std::pair<std::string, Representation>> good = {
        {"raw", Representation::kRaw},
        {"differences", Representation::kDifferences},
        {"dilation2-phase0", Representation::Dilated(2, 0)},
        {"dilation2-phase1", Representation::Dilated(2, 1)},
        {"dilation10-phase9", Representation::Dilated(10, 9)},
        {"dilation1000000-phase999999", Representation::Dilated(1000000, 999999)},
    };
    for (const auto& g : good) {
        // Starts from a value that differs from all but one of the expected ones, so a parse that
        // returns true without writing its result is noticed.
        Representation r = Representation::kDifferences;
        EXPECT_TRUE(ParseRepresentation(g.first, &r)) << g.first;
        EXPECT_EQ(r, g.second) << g.first;
        // Names the expected value, not the parsed one, which checks the writing of names apart
        // from the reading.
        EXPECT_EQ(RepresentationName(g.second), g.first);
    }
    // A dilation runs from 2 to 1000000 and its phase stays below it. Signs and leading zeros are
    // refused, which leaves each representation one spelling, and the twenty-digit numbers do not
    // fit in 64 bits.
    const std::vector<std::string> bad = {
        "",
        "Raw",
        " raw",
        "raw ",
        "difference",
        "dilation",
        "dilation2",
        "dilation2-phase",
        "dilation-phase0",
        "dilation2phase0",
        "dilation2-phase0 ",
        "dilation2-phase0x",
        "dilation 2-phase0",
        "dilation1-phase0",
        "dilation0-phase0",
        "dilation2-phase2",
        "dilation2-phase-1",
        "dilation+2-phase0",
        "dilation-2-phase0",
        "dilation02-phase0",
        "dilation2-phase00",
        "dilation2-phase01",
        "dilation1000001-phase0",
        "dilation99999999999999999999-phase0",
        "dilation3-phase99999999999999999999",
        "raw,differences",
    };
    for (const std::string& name : bad) {
        Representation r = Representation::kDifferences;
        EXPECT_FALSE(ParseRepresentation(name, &r)) << name;
        // A refused name must leave the caller's value alone, even when it begins like a good one.
        EXPECT_EQ(r, Representation::kDifferences) << name;
    }
    // Equality holds every field.
    EXPECT_NE(Representation::Dilated(2, 0), Representation::Dilated(2, 1));
    // The pair above differs in phase alone, this one in dilation alone.
    EXPECT_NE(Representation::Dilated(2, 0), Representation::Dilated(3, 0));
    EXPECT_NE(Representation::kRaw, Representation::kDifferences);
}

TEST(Representations, ListsAreCommaSeparatedNames) {
    std::vector<Representation> list;
    // Order and repeats are kept: raw is both first and last.
    ASSERT_TRUE(ParseRepresentations("raw,differences,dilation2-phase1,raw", &list));
    EXPECT_EQ(list,
              (std::vector<Representation>{Representation::kRaw, Representation::kDifferences,
                                           Representation::Dilated(2, 1), Representation::kRaw}));
    // The list still holds four entries here, so ending with one shows that a parse replaces the
    // contents and does not append. That one entry is also what the refusals below must preserve.
    ASSERT_TRUE(ParseRepresentations("dilation5-phase4", &list));
    EXPECT_EQ(list, (std::vector<Representation>{Representation::Dilated(5, 4)}));
    // An empty item is refused wherever it stands, a space after the comma counts as part of the
    // name, and one unknown name refuses the whole list.
    for (const char* text : {"", ",", "raw,", ",raw", "raw,,differences", "raw, differences",
                             "raw;differences", "raw,log"}) {
        EXPECT_FALSE(ParseRepresentations(text, &list)) << text;
        EXPECT_EQ(list.size(), 1u) << text;  // left as it was
    }
}

}  // namespace
