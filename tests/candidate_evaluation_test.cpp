// Best candidate selection: the split-point scan, its tie rules, the choice
// of words to evaluate, and the progress dots.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

#include "test_util.h"

using testutil::CaptureOutput;

namespace {

class SelectionTest : public testutil::RunStateTest {
  protected:
    // A node whose series have the given classes.
    void Node(const std::vector<int>& labels, int classes) {
        num_class = classes;
        Label = labels;
        num_obj = static_cast<int>(labels.size());
        Class_Freq.assign(classes, 0);
        for (int l : labels)
            Class_Freq[l]++;
        class_entropy = EntropyArray(Class_Freq, num_obj);
    }
    // Scans a distance list given in ascending order for series 0, 1, ...
    Shapelet Scan(const std::vector<double>& dists, int len) {
        subseq_len = len;
        Dist_List_type Dist;
        for (size_t i = 0; i < dists.size(); i++)
            Dist.push_back({static_cast<int>(i), dists[i]});
        Shapelet best;
        ScanSplitPoints(CurrentNode(), Dist, 4, 9, len, &best);
        return best;
    }
};

TEST_F(SelectionTest, WorkedExampleOfFiveSeries) {
    Node({0, 0, 1, 0, 1}, 2);  // A, A, B, A, B by ascending distance
    Shapelet best = Scan({0.0, 1.0, 2.0, 2.0, 4.0}, 25);
    EXPECT_NEAR(best.gain, 0.29, 0.005);
    EXPECT_NEAR(best.gain, class_entropy - 0.6 * EntropyArray({1, 2}, 3), 1e-12);
    EXPECT_EQ(best.dist_th, 1.5);
    EXPECT_EQ(best.gap, 0.1);
    EXPECT_EQ(best.num_diff, 1);
    EXPECT_EQ(best.c_in, (std::vector<int>{2, 0}));
    EXPECT_EQ(best.c_out, (std::vector<int>{1, 2}));
    EXPECT_EQ(best.obj, 4);
    EXPECT_EQ(best.pos, 9);
    EXPECT_EQ(best.len, 25);
    EXPECT_TRUE(best.ts.empty());
}

TEST_F(SelectionTest, EqualGainsPreferBalanceThenGapThenTheEarlierPoint) {
    // One class: every split point has gain 0.
    Node({0, 0, 0, 0}, 1);
    Shapelet balanced = Scan({0, 1, 3, 3.5}, 4);
    EXPECT_EQ(balanced.dist_th, 2.0);  // num_diff 0 beats the larger gaps
    EXPECT_EQ(balanced.num_diff, 0);

    Node({0, 0, 0, 0, 0}, 1);
    Shapelet wide = Scan({0, 1, 2, 5, 6}, 4);
    EXPECT_EQ(wide.dist_th, 3.5);  // num_diff 1 on both, the larger gap wins
    EXPECT_EQ(wide.gap, 0.75);

    Node({0, 0, 0, 0, 0}, 1);
    Shapelet first = Scan({0, 1, 2, 3, 4}, 4);
    EXPECT_EQ(first.dist_th, 1.5);  // fully equal: the earlier stays
}

TEST_F(SelectionTest, PerfectSeparationReachesTheNodeEntropy) {
    Node({0, 0, 0, 1, 1}, 2);
    Shapelet best = Scan({0, 0.5, 0.7, 3, 3.1}, 9);
    EXPECT_DOUBLE_EQ(best.gain, class_entropy);
    EXPECT_EQ(best.num_diff, 1);
    EXPECT_EQ(best.c_in, (std::vector<int>{3, 0}));
}

struct TieCase {
    const char* name;
    std::vector<int> labels;
    std::vector<double> dists;
    double dist_th;  // of the chosen record; NaN: no record
};

TEST_F(SelectionTest, NoSplitPointBetweenEqualDistances) {
    const double none = std::nan("");
    const double far = 1e20;  // the distance of a series without a window
    const double one_up = std::nextafter(1.0, 2.0);
    const std::vector<TieCase> cases = {
        {"all equal", {0, 1, 0, 1}, {1, 1, 1, 1}, none},
        {"all without a window", {0, 0, 1, 1}, {far, far, far, far}, none},
        // File order sorts the block by class; splitting inside it would
        // look perfect.
        {"block of series without a window",
         {0, 0, 0, 0, 1, 1, 1, 1},
         {0.5, 0.6, far, far, far, far, far, far},
         (0.6 + far) * 0.5},
        {"tie at the best point", {0, 0, 1, 1, 1}, {0.1, 0.2, 0.2, 0.9, 1.0}, 0.55},
        {"neighbouring doubles", {0, 1}, {1.0, one_up}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node(c.labels, 2);
        Shapelet best = Scan(c.dists, 4);
        if (std::isnan(c.dist_th)) {
            EXPECT_EQ(best.len, -1);
            continue;
        }
        ASSERT_EQ(best.len, 4);
        EXPECT_EQ(best.dist_th, c.dist_th);
        // Routing by the threshold sends exactly the series the record counts
        // on the near side.
        int routed_near = 0;
        for (double d : c.dists)
            routed_near += d <= best.dist_th;
        EXPECT_EQ(routed_near, best.c_in[0] + best.c_in[1]);
    }
}

// Series of two classes: class 0 holds a sharp rise, class 1 a sharp fall.
Data_type StepSeries(int per_class) {
    std::mt19937 gen(21);
    Data_type data;
    for (int c = 0; c < 2; c++) {
        for (int k = 0; k < per_class; k++) {
            std::vector<double> s(40);
            const int at = 10 + static_cast<int>(gen() % 20);
            for (int i = 0; i < 40; i++) {
                double noise = (static_cast<double>(gen()) / 4294967296.0 - 0.5) * 0.02;
                bool high = c == 0 ? i >= at : i < at;
                s[i] = (high ? 10.0 : 0.0) + noise;
            }
            data.push_back(s);
        }
    }
    return data;
}

class FindBestTest : public SelectionTest {
  protected:
    void Prepare(int len, int per_class = 5) {
        Data = StepSeries(per_class);
        std::vector<int> labels;
        for (int i = 0; i < 2 * per_class; i++)
            labels.push_back(i < per_class ? 0 : 1);
        Node(labels, 2);
        subseq_len = len;
        int w = 0, sax_len = 0;
        SegmentShape(len, &w, &sax_len);
        CreateSAXList(len, sax_len, w);
        std::srand(1);
        RandomProjection(10, 0.25, sax_len);
        ScoreAllSAX(10);
    }
};

TEST_F(FindBestTest, ClearDataGiveAPerfectSplitFromAWordsFirstOccurrence) {
    Prepare(8);
    Shapelet best;
    std::string out = CaptureOutput([&] { best = FindBestSAX(10); });
    EXPECT_EQ(out, ".");
    EXPECT_DOUBLE_EQ(best.gain, class_entropy);
    EXPECT_EQ(best.len, 8);
    for (int c = 0; c < 2; c++)
        EXPECT_EQ(best.c_in[c] + best.c_out[c], Class_Freq[c]);
    bool first_occurrence = false;
    for (size_t k = 0; k < 10 && k < Score_List.size(); k++) {
        const auto& first = USAX_Map[Score_List[k].first].sax_id.front();
        if (first == std::make_pair(best.obj, best.pos)) first_occurrence = true;
    }
    EXPECT_TRUE(first_occurrence);
    // Sorted best first, ties by word.
    for (size_t k = 1; k < Score_List.size(); k++) {
        EXPECT_TRUE(ScoreListOrder(Score_List[k - 1], Score_List[k]));
    }
}

bool SameRecord(const Shapelet& a, const Shapelet& b) {
    return a.gain == b.gain && a.obj == b.obj && a.pos == b.pos && a.len == b.len &&
           a.dist_th == b.dist_th && a.c_in == b.c_in;
}

TEST_F(FindBestTest, TopKEvaluatesExactlyTheLeadingWords) {
    Prepare(6);
    std::sort(Score_List.begin(), Score_List.end(), ScoreListOrder);
    Score_List.resize(std::min<size_t>(Score_List.size(), 30));
    const Score_List_type sorted = Score_List;
    ASSERT_GE(sorted.size(), 8u);
    // The record of each word alone.
    std::vector<Shapelet> single;
    for (const auto& word : sorted) {
        Score_List = {word};
        CaptureOutput([&] { single.push_back(FindBestSAX(1)); });
    }
    Shapelet prefix_best;
    bool differs = false;
    for (size_t k = 1; k <= sorted.size() + 2; k++) {
        if (k <= sorted.size() && prefix_best < single[k - 1]) prefix_best = single[k - 1];
        Score_List = sorted;
        Shapelet got;
        CaptureOutput([&] { got = FindBestSAX(static_cast<int>(k)); });
        EXPECT_TRUE(SameRecord(got, prefix_best)) << "top_k " << k;
        differs = differs || !SameRecord(prefix_best, single[0]);
    }
    // The data make the leading words give different records.
    EXPECT_TRUE(differs);
}

TEST_F(FindBestTest, TheChosenRecordDoesNotDependOnTheWordTablesOrder) {
    // Random walks: the words give records of many different gains.
    std::mt19937 gen(4);
    Data.clear();
    for (int i = 0; i < 16; i++)
        Data.push_back(testutil::Walk(gen, 60));
    Node({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 2);
    subseq_len = 6;
    CreateSAXList(6, 6, 1);
    const USAX_Map_type built = USAX_Map;
    std::vector<std::pair<int, USAX_elm_type>> entries(built.begin(), built.end());
    std::vector<Shapelet> records;
    std::vector<std::vector<int>> walks;
    for (bool reversed : {false, true}) {
        // The same words entered in the opposite order, into a table of
        // another size, so that it is walked in another order.
        USAX_Map.clear();
        if (reversed) {
            USAX_Map.rehash(8 * built.bucket_count() + 1);
            std::reverse(entries.begin(), entries.end());
        }
        for (const auto& e : entries)
            USAX_Map.emplace(e.first, e.second);
        walks.emplace_back();
        for (const auto& e : USAX_Map)
            walks.back().push_back(e.first);
        Score_List.clear();
        std::srand(9);
        RandomProjection(10, 0.25, 6);
        ScoreAllSAX(10);
        CaptureOutput([&] { records.push_back(FindBestSAX(2)); });
    }
    ASSERT_NE(walks[0], walks[1]);
    EXPECT_TRUE(SameRecord(records[0], records[1]));
    EXPECT_GT(records[0].len, 0);
}

TEST_F(FindBestTest, NegativeTopKTakesTheLowestWords) {
    Prepare(6);
    std::vector<int> words;
    for (const auto& entry : Score_List)
        words.push_back(entry.first);
    std::sort(words.begin(), words.end());
    Shapelet best;
    CaptureOutput([&] { best = FindBestSAX(-3); });
    // The three lowest words, in ascending order, whatever their scores and
    // whatever order the word table was walked in.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(Score_List[k].first, words[k]) << k;
    bool among_first_three = false;
    for (int k = 0; k < 3; k++) {
        if (USAX_Map[words[k]].sax_id.front() == std::make_pair(best.obj, best.pos)) {
            among_first_three = true;
        }
    }
    EXPECT_TRUE(among_first_three);
}

TEST_F(FindBestTest, NothingToJudgeGivesTheDefaultAndADot) {
    Prepare(6);
    Shapelet none;
    EXPECT_EQ(CaptureOutput([&] { none = FindBestSAX(0); }), ".");
    EXPECT_EQ(none.len, -1);
    EXPECT_EQ(none.gain, -1e8);

    ResetRunState();
    Data = {{1, 2, 3, 4, 5, 6}};
    Node({0}, 2);
    subseq_len = 5;
    CreateSAXList(5, 5, 1);
    ScoreAllSAX(10);
    EXPECT_EQ(CaptureOutput([&] { none = FindBestSAX(10); }), ".");
    EXPECT_EQ(none.len, -1);

    ResetRunState();
    Node({0, 1}, 2);
    subseq_len = 5;
    EXPECT_EQ(CaptureOutput([&] { none = FindBestSAX(10); }), ".");
    EXPECT_EQ(none.len, -1);
}

TEST_F(FindBestTest, LineBreakAfterLengthsThatAreMultiplesOfFifty) {
    Node({0, 1}, 2);
    std::string out;
    for (int len : {48, 49, 50, 51, 100}) {
        subseq_len = len;
        out += CaptureOutput([] { FindBestSAX(10); });
    }
    EXPECT_EQ(out, "...\n..\n");
}

// The gain bound against every split the unmeasured series could make: the
// measured ones in distance order, any prefix of them near, and any part of
// the others near as well. Small random nodes of one to four classes, with
// equal distances and no-match distances among the measured ones; up to
// seven classes, so that both the corners (up to four classes among the
// others) and the superadditive bound (more) are tried.
TEST_F(SelectionTest, GainBoundIsAtLeastEveryReachableGain) {
    std::mt19937 gen(17);
    double closest = 1;  // the least slack seen, bound less the reachable best
    int superadditive = 0;
    for (int trial = 0; trial < 4000; trial++) {
        const int classes = 1 + static_cast<int>(gen() % 7);
        const int series = 2 + static_cast<int>(gen() % 11);
        std::vector<int> labels(series);
        for (int& l : labels)
            l = static_cast<int>(gen() % classes);
        Node(labels, classes);
        const NodeView node = CurrentNode();
        const int k = static_cast<int>(gen() % (series + 1));
        std::vector<int> objs(series);
        for (int i = 0; i < series; i++)
            objs[i] = i;
        std::shuffle(objs.begin(), objs.end(), gen);
        Dist_List_type known;
        std::vector<int> known_count(classes, 0), unknown_count(Class_Freq);
        for (int i = 0; i < k; i++) {
            const double d = gen() % 5 == 0 ? kNoMatchDistance : static_cast<double>(gen() % 4);
            known.push_back({objs[i], d});
            known_count[labels[objs[i]]]++;
            unknown_count[labels[objs[i]]]--;
        }
        std::sort(known.begin(), known.end(), DistListOrder);
        std::vector<double> xlogx;
        XLogXTable(series, &xlogx);
        std::vector<int> scratch;
        const double bound =
            GainBound(node, known.data(), k, known_count, unknown_count, xlogx, &scratch);
        double reachable = -1;
        const int others = series - k;
        for (int j = 0; j <= k; j++) {
            for (unsigned part = 0; part < (1u << others); part++) {
                std::vector<int> c_in(classes, 0);
                for (int i = 0; i < j; i++)
                    c_in[labels[known[i].first]]++;
                for (int i = 0; i < others; i++) {
                    if ((part >> i) & 1u) c_in[labels[objs[k + i]]]++;
                }
                const int near = std::accumulate(c_in.begin(), c_in.end(), 0);
                if (near == 0 || near == series) continue;  // not a split
                std::vector<int> c_out(classes);
                for (int c = 0; c < classes; c++)
                    c_out[c] = Class_Freq[c] - c_in[c];
                reachable = std::max(reachable, CalInfoGain2(c_in, c_out, near, series - near));
            }
        }
        int with_others = 0;
        for (int c = 0; c < classes; c++)
            with_others += unknown_count[c] > 0;
        superadditive += with_others > 4;
        const double margin = GainBoundMargin(series, classes);
        EXPECT_GE(bound + margin, reachable) << "trial " << trial;
        EXPECT_LE(bound, class_entropy + margin) << "trial " << trial;
        if (reachable >= 0) closest = std::min(closest, bound - reachable);
    }
    // Tight where it can be: with every series measured it is the best split.
    EXPECT_LT(closest, 1e-12);
    EXPECT_GT(superadditive, 50);
}

// A node of random walks of two or three classes, its candidates the
// windows of some series.
class FloorTest : public SelectionTest {
  protected:
    void Prepare(int series, int classes, int length, unsigned seed) {
        std::mt19937 gen(seed);
        Data.clear();
        std::vector<int> labels;
        for (int i = 0; i < series; i++) {
            const int c = static_cast<int>(gen() % classes);
            std::vector<double> s = testutil::Walk(gen, length);
            for (int t = length / 3; t < length / 3 + 12; t++)
                s[t] += 3.0 * c;  // a bump of the class's height
            Data.push_back(s);
            labels.push_back(c);
        }
        Node(labels, classes);
    }
    // The record of EvaluateCandidates on the node, with floor f (none when
    // NaN), through the transform filter when spectra is true.
    Shapelet Evaluate(int len, const std::vector<int>& q_obj, const std::vector<int>& q_pos,
                      double f, bool spectra, std::vector<char>* alive) {
        NodeView node = CurrentNode();
        std::unique_ptr<Fft> fft;
        std::vector<SeriesSpectrum> tables;
        if (spectra) {
            node.longest = static_cast<long long>(Data[0].size());
            AttachTransformTables(Data[0].size(), &fft, &tables, &node);
        }
        GainBoundTables bound;
        if (PrepareGainBound(node, &bound)) node.bound = &bound;
        std::atomic<double> floor(f);
        EvaluationWork work;
        Shapelet best;
        EvaluateCandidates(node, len, q_obj, q_pos, &work, &best, std::isnan(f) ? nullptr : &floor);
        *alive = work.alive;
        return best;
    }
};

// A floor leaves the record as it is whenever the record reaches it, and
// otherwise gives a record below it; on the way it drops candidates.
TEST_F(FloorTest, DropsOnlyCandidatesThatCannotReachIt) {
    int dropped = 0, kept_records = 0;
    for (unsigned seed = 1; seed <= 6; seed++) {
        const bool spectra = seed % 2 == 0;
        Prepare(24 + static_cast<int>(seed), 2 + static_cast<int>(seed % 2), 120, seed);
        const int len = spectra ? 60 : 20;
        ASSERT_EQ(spectra, TransformPays(len, 120, 128, 7));
        std::mt19937 gen(seed);
        std::vector<int> q_obj, q_pos;
        for (int c = 0; c < 10; c++) {
            q_obj.push_back(static_cast<int>(gen() % Data.size()));
            q_pos.push_back(static_cast<int>(gen() % (120 - len + 1)));
        }
        std::vector<char> alive;
        const Shapelet plain = Evaluate(len, q_obj, q_pos, std::nan(""), spectra, &alive);
        ASSERT_GT(plain.len, 0);
        for (double f :
             {-std::numeric_limits<double>::infinity(), 0.0, plain.gain * 0.5, plain.gain,
              std::nextafter(plain.gain, 1.0), plain.gain + 0.01, class_entropy}) {
            const Shapelet floored = Evaluate(len, q_obj, q_pos, f, spectra, &alive);
            if (plain.gain >= f) {
                EXPECT_TRUE(SameRecord(floored, plain)) << "seed " << seed << " floor " << f;
                EXPECT_EQ(floored.gap, plain.gap);
                EXPECT_EQ(floored.num_diff, plain.num_diff);
                EXPECT_EQ(floored.c_out, plain.c_out);
                kept_records++;
            } else {
                EXPECT_LT(floored.gain, f) << "seed " << seed << " floor " << f;
            }
            dropped += static_cast<int>(std::count(alive.begin(), alive.end(), 0));
        }
    }
    EXPECT_GT(kept_records, 0);
    EXPECT_GT(dropped, 0);
}

}  // namespace
