// A node's lengths searched on teams of threads: a length's candidates and
// its masking rounds' chunks taken side by side, fewer lengths at once, give
// the tree of one thread byte for byte, on series lists and bit sets, few
// classes and many, and the transform filter's lengths.
#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory.h"
#include "test_util.h"

namespace {

// count random walks of length points, a bump of the class's height at a
// random place; classes labels 0, 1, ....
struct Walks {
    std::vector<std::vector<double>> series;
    std::vector<int> labels;
};
Walks MakeWalks(int count, int length, int classes, unsigned seed) {
    std::mt19937 gen(seed);
    Walks w;
    for (int i = 0; i < count; i++) {
        const int label = static_cast<int>(gen() % static_cast<unsigned>(classes));
        const int at = static_cast<int>(gen() % static_cast<unsigned>(length - 6));
        std::vector<double> s(static_cast<size_t>(length));
        double x = 0;
        for (int t = 0; t < length; t++) {
            x += static_cast<double>(gen()) / 4294967296.0 - 0.5;
            s[static_cast<size_t>(t)] = x + (t >= at && t < at + 5 ? 0.8 * (label % 4) : 0.0);
        }
        w.series.push_back(s);
        w.labels.push_back(label);
    }
    return w;
}

// A team takes every item once, each member on one thread at a time, and
// an item's error reaches the caller once every member has stopped.
TEST(ThreadTeam, TakesEveryItemOnceAndPassesAnErrorOn) {
    for (int members : {1, 2, 7}) {
        SCOPED_TRACE(members);
        const ThreadTeam team(members);
        std::vector<std::atomic<int>> taken(1000);
        std::vector<std::atomic<int>> busy(static_cast<size_t>(members));
        std::atomic<bool> overlapped(false), out_of_range(false);
        team.ForEach(taken.size(), [&](size_t item, int member) {
            if (member < 0 || member >= members) {
                out_of_range = true;
                return;
            }
            if (busy[static_cast<size_t>(member)]++ != 0) overlapped = true;
            taken[item]++;
            busy[static_cast<size_t>(member)]--;
        });
        EXPECT_FALSE(out_of_range);
        EXPECT_FALSE(overlapped);
        for (const std::atomic<int>& t : taken)
            ASSERT_EQ(t.load(), 1);
        team.ForEach(0, [&](size_t, int) { ADD_FAILURE() << "an item of none"; });
        std::atomic<int> after(0);
        try {
            team.ForEach(200, [&](size_t item, int) {
                if (item == 37) throw std::runtime_error("item 37");
                after++;
            });
            ADD_FAILURE() << "the error was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 37");
        }
        EXPECT_LT(after.load(), 200);
    }
}

// The word index of one length made on teams of 2 and 6 against one made on
// one thread: the same words, ids, first windows and series (bit sets and
// lists), and every word found; series shorter than the window among them,
// and more windows than a block of series takes.
TEST(SearchTeams, BuildTheWordIndexOfOneThread) {
    const struct Case {
        const char* what;
        int count, length, len;
    } cases[] = {
        {"bit sets", 60, 70, 12},
        {"lists, some series shorter than the window", 400, 30, 24},
        {"lists, several blocks", 1100, 1000, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walks w = MakeWalks(c.count, c.length, 3, 11);
        for (size_t i = 0; i < w.series.size(); i += 7)
            w.series[i].resize(static_cast<size_t>(c.len - 1 - static_cast<int>(i % 3)));
        NodeView node;
        node.data = &w.series;
        node.centered = &w.series;
        int seg = 0, sax_len = 0;
        SegmentShape(c.len, &seg, &sax_len);
        WordIndex one;
        std::vector<double> sums;
        BuildWordIndex(node, c.len, sax_len, seg, &one, &sums);
        ASSERT_GT(one.words.size(), 10u);
        for (int members : {2, 6}) {
            const ThreadTeam team(members);
            WordIndex index;
            BuildWordIndex(node, c.len, sax_len, seg, &index, &sums, &team);
            EXPECT_EQ(index.dense, one.dense);
            EXPECT_EQ(index.words, one.words);
            EXPECT_EQ(index.first_obj, one.first_obj);
            EXPECT_EQ(index.first_pos, one.first_pos);
            EXPECT_EQ(index.objects, one.objects);
            EXPECT_EQ(index.series_start, one.series_start);
            EXPECT_EQ(index.series_ids, one.series_ids);
            EXPECT_TRUE(index.run_word.empty());  // the search reads no runs
            for (size_t id = 0; id < one.words.size(); id++)
                ASSERT_EQ(index.Find(one.words[id]), static_cast<int>(id)) << members;
            EXPECT_EQ(index.Find(-7), -1);
        }
    }
}

TEST(SearchTeams, GiveTheTreeOfOneThread) {
    const struct Data {
        const char* what;
        int count, length, classes, min_len, max_len, step;
    } data[] = {
        {"series lists, few classes", 300, 50, 3, 5, 16, 1},
        {"bit sets, transform lengths", 120, 90, 2, 28, 40, 4},
        {"series lists, many classes", 280, 40, 20, 6, 12, 2},
    };
    const struct Plan {
        const char* what;
        int threads;
        size_t team_windows, tables_at_once;
        int chunk_positions;
        size_t memory_budget;
    } plans[] = {
        {"one length at a time on 3 threads, chunks of 16", 3, 1, 1, 16, kNoMemoryBudget},
        {"one length at a time on 5 threads, chunks of 3", 5, 1, 1, 3, kNoMemoryBudget},
        {"lengths side by side on teams of 7 threads", 7, 1, size_t{512} << 20, 40,
         kNoMemoryBudget},
        {"teams only for large lengths", 4, size_t{1} << 16, 1, 1 << 15, kNoMemoryBudget},
        {"a budget of a length or two at once, on teams of 6", 6, 1, size_t{512} << 20, 64,
         size_t{56} << 20},
    };
    for (const Data& d : data) {
        SCOPED_TRACE(d.what);
        const Walks w = MakeWalks(d.count, d.length, d.classes, 7);
        RunParams p;
        p.min_len = d.min_len;
        p.max_len = d.max_len;
        p.step = d.step;
        p.seed = 3;
        const std::vector<std::string> command = {"kestrane"};
        const std::string one =
            testutil::MaskTimes(GrowTree(w.series, w.labels, d.classes, p, command, true).text);
        ASSERT_NE(one.find("NonL  3"), std::string::npos)
            << one;  // a tree of splits below the root
        for (const Plan& plan : plans) {
            SCOPED_TRACE(plan.what);
            RunParams q = p;
            q.threads = plan.threads;
            q.team_windows = plan.team_windows;
            q.tables_at_once = plan.tables_at_once;
            q.chunk_positions = plan.chunk_positions;
            q.memory_budget = plan.memory_budget;
            EXPECT_EQ(
                testutil::MaskTimes(GrowTree(w.series, w.labels, d.classes, q, command, true).text),
                one);
        }
    }
}

}  // namespace
