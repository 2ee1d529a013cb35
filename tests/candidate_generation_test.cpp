// SAX words, the word index with numerosity reduction, random masking and
// the class-separation score.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "test_util.h"

namespace {

class GenerationTest : public testutil::RunStateTest {};

// ---- SAX words -------------------------------------------------------------------------

TEST(SAXWord, PacksTwoBitsPerSymbolFirstSegmentHighest) {
    const double sums[] = {0.3, -1.0, 1.0};  // one point per segment, mean 0, deviation 1
    const int elms[] = {1, 1, 1};
    EXPECT_EQ(CreateSAXWord(sums, elms, 0.0, 1.0, 3), 35);  // symbols 2, 0, 3
}

TEST(SAXWord, BreakpointsTakeTheUpperSymbol) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, int>> cases = {
        {-5.0, 0}, {-0.6700001, 0}, {-0.67, 1}, {-0.1, 1}, {-0.0, 2},
        {0.0, 2},  {0.6699999, 2},  {0.67, 3},  {9.0, 3},  {nan, 3}};
    const int one[] = {1};
    for (const auto& c : cases) {
        EXPECT_EQ(CreateSAXWord(&c.first, one, 0.0, 1.0, 1), c.second) << c.first;
    }
}

TEST(SAXWord, ZeroDeviation) {
    // Segment means at, below and above the window mean, with deviation 0.
    const double sums[] = {4.0, 2.0, 6.0};
    const int elms[] = {2, 2, 2};
    EXPECT_EQ(CreateSAXWord(sums, elms, 2.0, 0.0, 3), (3 << 4) | (0 << 2) | 3);
    EXPECT_EQ(CreateSAXWord(sums, elms, 2.5, 0.0, 3), (0 << 4) | (0 << 2) | 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CreateSAXWord(sums, elms, 2.0, nan, 3), 63);
}

TEST(SegmentShape, WordLengthsOfTheDiscoveryLoop) {
    struct Case {
        int len, w, sax_len, last;
    };
    const std::vector<Case> cases = {{5, 1, 5, 1},   {15, 1, 15, 1}, {16, 2, 8, 2},
                                     {17, 2, 9, 1},  {30, 2, 15, 2}, {31, 3, 11, 1},
                                     {45, 3, 15, 3}, {96, 7, 14, 5}, {100, 7, 15, 2}};
    for (const auto& c : cases) {
        int w = 0, sax_len = 0;
        SegmentShape(c.len, &w, &sax_len);
        EXPECT_EQ(w, c.w) << c.len;
        EXPECT_EQ(sax_len, c.sax_len) << c.len;
        EXPECT_EQ(c.len - (sax_len - 1) * w, c.last) << c.len;
    }
}

// ---- Word index ------------------------------------------------------------------------

// The word of the window at start, from fresh sums. Sets *ambiguous when a
// segment value lies so near a breakpoint that rounding could move it.
int ReferenceWord(const std::vector<double>& s, int start, int len, int sax_len, int w,
                  bool* ambiguous) {
    double ex = 0, ex2 = 0;
    for (int i = 0; i < len; i++) {
        ex += s[start + i];
        ex2 += s[start + i] * s[start + i];
    }
    double mean = ex / len;
    double std = std::sqrt(ex2 / len - mean * mean);
    int word = 0;
    for (int k = 0; k < sax_len; k++) {
        int first = k * w;
        int count = k == sax_len - 1 ? len - first : w;
        double sum = 0;
        for (int i = 0; i < count; i++)
            sum += s[start + first + i];
        double v = (sum / count - mean) / std;
        for (double bp : {-0.67, 0.0, 0.67}) {
            if (std::fabs(v - bp) < 1e-9) *ambiguous = true;
        }
        int symbol = v < -0.67 ? 0 : v < 0 ? 1 : v < 0.67 ? 2 : 3;
        word = word * 4 + symbol;
    }
    return word;
}

Data_type RandomWalks(unsigned seed, int count, int length) {
    std::mt19937 gen(seed);
    Data_type data;
    for (int i = 0; i < count; i++)
        data.push_back(testutil::Walk(gen, length));
    return data;
}

TEST_F(GenerationTest, IndexMatchesFreshWordsOfEveryWindow) {
    for (int len : {5, 15, 16, 17, 31, 96, 100}) {
        ResetRunState();
        Data = RandomWalks(static_cast<unsigned>(len), 6, 140);
        Data.push_back({1, 2, 3});  // too short: no window
        Data.push_back({});
        int w = 0, sax_len = 0;
        SegmentShape(len, &w, &sax_len);
        CreateSAXList(len, sax_len, w);

        std::map<int, SAX_id_type> expected;
        bool ambiguous = false;
        for (int obj = 0; obj < static_cast<int>(Data.size()); obj++) {
            int prev = -1;
            for (int st = 0; st + len <= static_cast<int>(Data[obj].size()); st++) {
                int word = ReferenceWord(Data[obj], st, len, sax_len, w, &ambiguous);
                if (word != prev) expected[word].push_back({obj, st});
                prev = word;
            }
        }
        ASSERT_FALSE(ambiguous) << "choose another fixture for length " << len;
        ASSERT_EQ(USAX_Map.size(), expected.size()) << len;
        for (const auto& e : expected) {
            auto it = USAX_Map.find(e.first);
            ASSERT_NE(it, USAX_Map.end()) << len;
            EXPECT_EQ(it->second.sax_id, e.second) << len;
            Obj_set_type objs;
            for (const auto& p : e.second)
                objs.insert(p.first);
            EXPECT_EQ(it->second.obj_set, objs) << len;
            EXPECT_TRUE(it->second.obj_count.empty());
        }
    }
}

TEST_F(GenerationTest, RunsOfAWordAreRecordedOnceAndReturnsAgain) {
    // The windows at starts 0 to 4 have the words A, A, B, B, A.
    Data = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11}};
    CreateSAXList(8, 8, 1);
    ASSERT_EQ(USAX_Map.size(), 2u);
    std::map<SAX_id_type, Obj_set_type> records;
    for (const auto& e : USAX_Map)
        records[e.second.sax_id] = e.second.obj_set;
    EXPECT_EQ(records.count({{0, 0}, {0, 4}}), 1u);
    EXPECT_EQ(records.count({{0, 2}}), 1u);
    for (const auto& r : records)
        EXPECT_EQ(r.second, Obj_set_type{0});
}

TEST_F(GenerationTest, NextObjectRecordsItsFirstWordEvenIfThePreviousEndedWithIt) {
    Data = {{0, 3, 1, 4, 1, 5, 9}, {1, 4, 1, 5, 9, 2}};
    CreateSAXList(5, 5, 1);
    bool ambiguous = false;
    const int last0 = ReferenceWord(Data[0], 2, 5, 5, 1, &ambiguous);
    const int first1 = ReferenceWord(Data[1], 0, 5, 5, 1, &ambiguous);
    ASSERT_EQ(last0, first1);
    const SAX_id_type& ids = USAX_Map[first1].sax_id;
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2].first, 0);
    EXPECT_EQ(ids.back(), std::make_pair(1, 0));
    EXPECT_EQ(USAX_Map[first1].obj_set, (Obj_set_type{0, 1}));
}

TEST_F(GenerationTest, SameWordInTwoObjectsListsTheLowerObjectFirst) {
    Data = {{5, 1, 2, 3, 4, 5, 6}, {9, 8, 7, 6, 5}, {1, 2, 3, 4, 5}};
    CreateSAXList(5, 5, 1);
    bool found = false;
    for (const auto& e : USAX_Map) {
        const SAX_id_type& ids = e.second.sax_id;
        if (ids.back() == std::make_pair(2, 0)) {
            found = true;
            EXPECT_EQ(ids.front(), std::make_pair(0, 1));
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(GenerationTest, EmptyDataGivesAnEmptyIndex) {
    CreateSAXList(10, 10, 1);
    EXPECT_TRUE(USAX_Map.empty());
}

// ---- Masking ---------------------------------------------------------------------------

// The masks of the rounds of a masking after srand(seed).
std::vector<int> ReplayMasks(unsigned seed, int rounds, int num_mask, int word_len) {
    std::srand(seed);
    std::vector<int> masks;
    for (int r = 0; r < rounds; r++)
        masks.push_back(CreateMaskWord(num_mask, word_len));
    return masks;
}

// Takes n draws from the generator.
void Draw(int n) {
    for (int i = 0; i < n; i++)
        std::rand();
}

// The generator, seeded with seed, has not been drawn from since.
void ExpectNoDraws(unsigned seed) {
    const int next = std::rand();
    std::srand(seed);
    EXPECT_EQ(next, std::rand());
}

void AddWord(int word, Obj_set_type objs) {
    USAX_Map[word].obj_set = objs;
    for (int o : objs)
        USAX_Map[word].sax_id.push_back({o, 0});
}

TEST_F(GenerationTest, MaskDrawsNumMaskPositionsBelowWordLength) {
    for (unsigned seed = 1; seed <= 200; seed++) {
        std::srand(seed);
        const int a = CreateMaskWord(4, 15);
        const int after = std::rand();
        // One draw per masked position; at most four positions, all below 15.
        std::srand(seed);
        Draw(4);
        EXPECT_EQ(std::rand(), after) << seed;
        EXPECT_GT(a, 0);
        EXPECT_LT(a, 1 << 15);
        EXPECT_LE(__builtin_popcount(a), 4);
    }
    std::srand(42);
    EXPECT_EQ(CreateMaskWord(0, 15), 0);
    ExpectNoDraws(42);
}

TEST_F(GenerationTest, CollisionsFollowTheMaskedBits) {
    // Five symbols; the words differ only in the last symbol, or the first.
    const int base = 0b0101010100;  // 1 1 1 1 0
    const int low = base | 0b01;    // last symbol 1: differs in bit 0
    const int high = base | 0b10;   // last symbol 2: differs in bit 1
    const int first = base | (3 << 8);
    AddWord(base, {0});
    AddWord(low, {1});
    AddWord(high, {2});
    AddWord(first, {3});
    const int R = 40;
    std::srand(5);
    RandomProjection(R, 0.25, 5);  // 2 positions of 0..4 a round
    const int after = std::rand();
    auto masks = ReplayMasks(5, R, 2, 5);
    std::srand(5);
    Draw(2 * R);
    EXPECT_EQ(after, std::rand()) << "exactly 2 draws per round";

    int with_bit0 = 0, with_bit1 = 0;
    for (int m : masks) {
        with_bit0 += (m & 1) != 0;
        with_bit1 += (m & 2) != 0;
    }
    ASSERT_GT(with_bit0, 0);
    ASSERT_LT(with_bit0, R);
    const Obj_count_type& counts = USAX_Map[base].obj_count;
    EXPECT_EQ(counts.at(0), R);
    EXPECT_EQ(counts.at(1), with_bit0);
    EXPECT_EQ(counts.at(2), with_bit1);
    EXPECT_EQ(counts.count(3), 0u);  // the first symbol is never masked
    EXPECT_EQ(USAX_Map[first].obj_count, (Obj_count_type{{3, R}}));
}

TEST_F(GenerationTest, AnObjectCountsOncePerRound) {
    const int base = 0b0101010100;
    AddWord(base, {5});
    AddWord(base | 0b01, {0});  // object 0 has two words that can collide
    AddWord(base | 0b10, {0});  // with base in the same round
    const int R = 50;
    std::srand(11);
    RandomProjection(R, 0.25, 5);
    int with_either = 0;
    for (int m : ReplayMasks(11, R, 2, 5))
        with_either += (m & 3) != 0;
    EXPECT_EQ(USAX_Map[base].obj_count.at(0), with_either);
    EXPECT_LE(with_either, R);
}

TEST_F(GenerationTest, CountsMatchAStraightforwardCollisionCount) {
    Data = RandomWalks(31, 20, 80);
    CreateSAXList(16, 8, 2);
    const USAX_Map_type before = USAX_Map;
    std::srand(77);
    RandomProjection(10, 0.25, 8);

    // Per round: the set of objects behind each masked word, then one count
    // per object for every word with that masked form.
    std::srand(77);
    std::map<int, std::map<int, int>> expected;
    for (int r = 0; r < 10; r++) {
        const int mask = CreateMaskWord(2, 8);
        std::map<int, std::set<int>> behind;
        for (const auto& e : before) {
            behind[e.first | mask].insert(e.second.obj_set.begin(), e.second.obj_set.end());
        }
        for (const auto& e : before) {
            for (int o : behind[e.first | mask])
                expected[e.first][o]++;
        }
    }
    ASSERT_GT(before.size(), 50u);
    for (const auto& e : USAX_Map) {
        std::map<int, int> got(e.second.obj_count.begin(), e.second.obj_count.end());
        EXPECT_EQ(got, expected[e.first]) << e.first;
    }
}

TEST_F(GenerationTest, WithoutMaskingEveryWordCollidesOnlyWithItself) {
    AddWord(7, {0, 1});
    AddWord(6, {2});
    std::srand(3);
    RandomProjection(10, 0.0, 5);
    EXPECT_EQ(USAX_Map[7].obj_count, (Obj_count_type{{0, 10}, {1, 10}}));
    EXPECT_EQ(USAX_Map[6].obj_count, (Obj_count_type{{2, 10}}));
    ExpectNoDraws(3);
}

TEST_F(GenerationTest, ZeroRoundsDrawNothingAndCountNothing) {
    AddWord(7, {0, 1});
    std::srand(3);
    RandomProjection(0, 0.25, 15);
    EXPECT_TRUE(USAX_Map[7].obj_count.empty());
    ExpectNoDraws(3);
}

TEST_F(GenerationTest, FifteenSymbolsDrawFourPositionsARound) {
    AddWord(0, {0});
    std::srand(8);
    RandomProjection(3, 0.25, 15);
    const int after = std::rand();
    std::srand(8);
    Draw(3 * 4);
    EXPECT_EQ(after, std::rand());
}

TEST_F(GenerationTest, SkippedLengthsDrawWhatMaskingWould) {
    AddWord(0, {0});
    for (int sax_len : {1, 3, 8, 15}) {
        std::srand(5);
        RandomProjection(7, 0.25, sax_len);
        const int after = std::rand();
        std::srand(5);
        SkipMaskDraws(7, 0.25, sax_len);
        EXPECT_EQ(std::rand(), after) << sax_len;
    }
}

// ---- Scores ----------------------------------------------------------------------------

TEST_F(GenerationTest, ScoresOfCollisionCounts) {
    struct Case {
        const char* name;
        int classes;
        std::vector<int> labels;
        Obj_count_type counts;
        int R;
        double score;
    };
    const std::vector<Case> cases = {
        {"two classes", 2, {0, 0, 0, 1}, {{1, 10}, {2, 4}, {3, 10}}, 10, 2},
        {"one class collides always", 2, {0, 0, 0, 1}, {{0, 10}, {1, 10}, {2, 10}}, 10, 30},
        {"half the rounds changes nothing", 2, {0, 1}, {{1, 5}}, 10, 0},
        {"no counts", 2, {0, 1}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        num_class = c.classes;
        Label = c.labels;
        USAX_elm_type usax;
        usax.obj_count = c.counts;
        EXPECT_EQ(CalScore(usax, c.R), c.score) << c.name;
    }
}

TEST_F(GenerationTest, ScoreFromClassCounts) {
    num_class = 3;
    EXPECT_EQ(CalScoreFromObjCount({7, 1, 4}, {2, 4, 2}), 10);
    num_class = 1;
    EXPECT_EQ(CalScoreFromObjCount({1}, {5}), -4);
    num_class = 2;
    EXPECT_EQ(CalScoreFromObjCount({14, 10}, {6, 0}), 2);
    num_class = 0;  // only the start values are left
    EXPECT_EQ(CalScoreFromObjCount({}, {}), 0);
}

TEST_F(GenerationTest, EveryWordGetsOneScore) {
    num_class = 2;
    Label = {0, 1, 1};
    AddWord(1, {0});
    AddWord(2, {1, 2});
    AddWord(3, {0, 2});
    RandomProjection(10, 0.0, 3);
    ScoreAllSAX(10);
    ASSERT_EQ(Score_List.size(), 3u);
    std::map<int, double> scores(Score_List.begin(), Score_List.end());
    EXPECT_EQ(scores[1], 10);  // diffs (10, 0)
    EXPECT_EQ(scores[2], 20);  // diffs (0, 20)
    EXPECT_EQ(scores[3], 0);   // diffs (10, 10)
}

// ScoreWords against ScoreOfClassCounts on the same counts, for one to six
// and hundreds of classes, small and huge R and node sizes (whole-number
// steps and the double ones beyond 2^53), differences of either sign and
// beyond the scan's start value, classes an entry leaves out (no series of
// theirs collided: a difference of 0, wherever they stand) and more classes
// asked for than any entry holds, and the entries' own order of words.
TEST(ScoreWords, GiveScoreOfClassCountsForEveryEntry) {
    std::mt19937 gen(17);
    for (int classes : {1, 2, 3, 4, 5, 6, 300}) {
        for (int R : {1, 10, 1000000, 2147483647}) {
            for (int series : {30, 1 << 20}) {
                WordIndex index;
                index.Reset(2, 16);
                CollisionCounts counts;
                const int nw = 50;
                std::vector<long long> rounds(nw * classes, 0), collided(nw * classes, 0);
                for (int w = 0; w < nw; w++) {
                    index.Enter(static_cast<SAX_word_type>(1000 + 7 * w), 0, 0);
                    // Half the words at the extremes, where sums pass 2^53;
                    // some classes and, for some words, the last ones met by
                    // no series.
                    const bool extreme = w % 2 == 0;
                    const int held = w % 5 == 0 ? classes / 2 : classes;
                    for (int c = 0; c < held; c++) {
                        if (gen() % 4 == 0) continue;
                        const long long met = extreme ? series - static_cast<long long>(gen() % 3)
                                                      : 1 + static_cast<long long>(gen() % series);
                        const long long most = met * R;
                        const long long in =
                            extreme
                                ? (gen() % 2 == 0 ? 1 + static_cast<long long>(gen() % 3)
                                                  : most - 1 - static_cast<long long>(gen() % 3))
                                : static_cast<long long>(gen() % (most + 1));
                        rounds[w * classes + c] = in;
                        collided[w * classes + c] = met;
                        counts.AddClass(c, in, static_cast<int>(met));
                    }
                    counts.EndEntry((w * 13) % nw);  // any order of the words
                }
                index.series = series;
                for (int asked : {classes, classes + 3}) {
                    Score_List_type scores;
                    ScoreWords(index, counts, asked, R, &scores);
                    ASSERT_EQ(scores.size(), static_cast<size_t>(nw));
                    for (int e = 0; e < nw; e++) {
                        std::vector<double> c_in(asked, 0), c_out(asked, 0);
                        for (int c = 0; c < classes; c++) {
                            const long long in = rounds[e * classes + c];
                            c_in[c] = static_cast<double>(in);
                            c_out[c] = static_cast<double>(collided[e * classes + c] * R - in);
                        }
                        EXPECT_EQ(scores[e].first, index.words[counts.word[e]]);
                        EXPECT_EQ(scores[e].second,
                                  ScoreOfClassCounts(c_in.data(), c_out.data(), asked))
                            << asked << " classes R " << R << " series " << series;
                    }
                }
            }
        }
    }
}

// The collision counts of the masking rounds against a plain count: per
// round, the series behind each masked form, then per word one count per
// class for every such series and the series that ever collided. Node sizes
// on both sides of 64 series (one and several bit words) and of the change
// from bit sets to lists, class counts by bit set, by series and of sets of
// one series (nine classes over four bit words walk sets of two), no round
// and round counts that need one to seven bits; few words over 8 bits (small
// groups of words that can meet), many over 10 bits with masks over 8
// (groups larger than the all-with-all comparison takes), and all the words
// of 6 and 7 bits (one group of exactly 64 words, the comparison's most, and
// of 65), words held by half the series (met by bit set on lists), classes
// from one to hundreds, with every comparison kernel.
TEST(ClassCollisionCounts, MatchAPlainCountOfEveryRound) {
    std::mt19937 gen(41);
    std::vector<SearchKernel> kernels;  // every comparison kernel the processor has
    for (SearchKernel k : {SearchKernel::kPlain, SearchKernel::kAvx2}) {
        if (UseMaskingKernel(k)) kernels.push_back(k);
    }
    struct Shape {
        int draws, word_bits, sax_len;
        bool consecutive;  // the words 0, 1, 2 ... instead of random ones
        bool popular;      // the first words held by half the series
    };
    for (const Shape shape : {Shape{40, 8, 6, false, false}, Shape{400, 10, 8, false, false},
                              Shape{64, 6, 6, true, false}, Shape{65, 7, 7, true, false},
                              Shape{300, 8, 8, false, true}}) {
        for (int series : {5, 64, 65, 129, 250, 1000}) {
            for (int classes : {1, 2, 5, 9, 300}) {
                for (int rounds : {0, 1, 3, 8, 70}) {
                    const int sax_len = shape.sax_len;
                    std::vector<int> label(series);
                    for (int& l : label)
                        l = static_cast<int>(gen() % classes);
                    WordIndex index;
                    index.Reset(series, 16);
                    std::vector<SAX_word_type> words;
                    std::vector<std::set<int>> holders;
                    for (int k = 0; k < shape.draws; k++) {
                        // Few distinct words, so that masking makes shared groups.
                        const SAX_word_type word = static_cast<SAX_word_type>(
                            shape.consecutive ? k : gen() % (1u << shape.word_bits));
                        const int id = index.Enter(word, 0, 0);
                        if (id == static_cast<int>(words.size())) {
                            words.push_back(word);
                            holders.emplace_back();
                        }
                        const int held =
                            shape.popular && id < 3 ? series / 2 : 1 + static_cast<int>(gen() % 4);
                        for (int j = 0; j < held; j++) {
                            const int obj = static_cast<int>(gen() % series);
                            index.Mark(id, obj);
                            holders[id].insert(obj);
                        }
                    }
                    std::vector<int> masks(rounds);
                    for (int& m : masks)
                        m = static_cast<int>(gen() % (1u << sax_len)) & static_cast<int>(gen());
                    const int bw = index.bit_words;
                    std::vector<uint64_t> class_bits(classes * bw, 0);
                    for (int obj = 0; obj < series; obj++)
                        class_bits[label[obj] * bw + obj / 64] |= 1ull << (obj % 64);
                    index.Finish();
                    // Every kernel, with the buckets in one chunk or in
                    // chunks of a position or a few.
                    std::vector<CollisionCounts> by_kernel;
                    for (SearchKernel kernel : kernels) {
                        for (int chunk : {1 << 15, 1, 7}) {
                            ASSERT_TRUE(UseMaskingKernel(kernel));
                            MaskWork work;
                            work.chunk_positions = chunk;
                            by_kernel.emplace_back();
                            ClassCollisions(index, masks, class_bits, classes, &work,
                                            &by_kernel.back());
                        }
                    }
                    UseMaskingKernel(SearchKernel::kBest);
                    // The scores made as the counts come, and the words kept
                    // for top_k, are those of the counts held whole, on one
                    // thread or on a team that takes chunks side by side.
                    const ThreadTeam team(3);
                    for (int top_k : {3, -4, 0, 100000}) {
                        MaskWork work;
                        CollisionCounts counts;
                        ClassCollisions(index, masks, class_bits, classes, &work, &counts);
                        Score_List_type all;
                        ScoreWords(index, counts, classes + 1, rounds, &all);
                        const long long n = SelectCandidates(&all, top_k, false);
                        for (const ThreadTeam* on :
                             {static_cast<const ThreadTeam*>(nullptr), &team}) {
                            Score_List_type chosen;
                            work.chunk_positions = on == nullptr ? 1 << 15 : 5;
                            ScoreCollisions(index, masks, class_bits, classes, classes + 1, rounds,
                                            top_k, &work, &chosen, on);
                            ASSERT_EQ(static_cast<long long>(chosen.size()), n) << top_k;
                            for (long long k = 0; k < n; k++)
                                EXPECT_EQ(chosen[k], all[k]) << top_k << " " << k;
                        }
                    }

                    const size_t nw = words.size();
                    std::vector<long long> expected(nw * classes, 0);
                    std::vector<std::set<int>> ever(nw);
                    for (int mask : masks) {
                        std::map<int, std::set<int>> behind;
                        for (size_t w = 0; w < nw; w++)
                            behind[words[w] | mask].insert(holders[w].begin(), holders[w].end());
                        for (size_t w = 0; w < nw; w++) {
                            for (int obj : behind[words[w] | mask]) {
                                expected[w * classes + label[obj]]++;
                                ever[w].insert(obj);
                            }
                        }
                    }
                    std::vector<long long> collided(nw * classes, 0);
                    for (size_t w = 0; w < nw; w++) {
                        for (int obj : ever[w])
                            collided[w * classes + label[obj]]++;
                    }
                    for (const CollisionCounts& counts : by_kernel) {
                        // Each word's entry, wherever it is; every word has
                        // one, with the classes it met in ascending order.
                        std::vector<long long> got_rounds(nw * classes, 0);
                        std::vector<long long> got_collided(nw * classes, 0);
                        ASSERT_EQ(counts.word.size(), nw);
                        std::set<int> seen(counts.word.begin(), counts.word.end());
                        ASSERT_EQ(seen.size(), nw);
                        for (size_t e = 0; e < nw; e++) {
                            const size_t w = static_cast<size_t>(counts.word[e]);
                            ASSERT_LT(w, nw);
                            for (int k = counts.start[e]; k < counts.start[e + 1]; k++) {
                                const int c = counts.cls[k];
                                ASSERT_TRUE(c >= 0 && c < classes);
                                ASSERT_TRUE(k == counts.start[e] || counts.cls[k - 1] < c);
                                ASSERT_GT(counts.collided[k], 0);
                                got_rounds[w * classes + c] = counts.rounds[k];
                                got_collided[w * classes + c] = counts.collided[k];
                            }
                        }
                        EXPECT_EQ(got_rounds, expected) << series << " series " << classes
                                                        << " classes " << rounds << " rounds";
                        EXPECT_EQ(got_collided, collided);
                    }
                }
            }
        }
    }
}

}  // namespace
