// Benchmarks of the stages of one length's search, on a node of random walks,
// and of the distance search alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "core/Kestrane.h"
#include "model/drawn_tree.h"
#include "random_walk.h"

using namespace kestrane;

namespace {

// A node of series random walks of length points, classes classes.
struct Node {
    // Series get labels 0, 1, ... in turn, so 50 series in 2 classes give 25 each. The fixed seed
    // gives each run the same walks.
    Node(int series, int length, int classes) {
        std::mt19937 gen(1);
        for (int i = 0; i < series; i++) {
            data.push_back(testutil::Walk(gen, length));
            label.push_back(i % classes);
        }
        freq.assign(classes, 0);
        for (int l : label)
            freq[l]++;
        // The view holds pointers into this object. A copied Node would keep pointing at the
        // original's vectors, so a Node is built in place and must outlive its view's users.
        view.data = &data;
        view.centered = &centered;
        view.label = &label;
        view.class_freq = &freq;
        view.num_class = classes;
        view.classes = classes;
        view.num_obj = series;
        // A constant, not computed from freq. It is close to ln 2 = 0.693, the entropy in nats of
        // two equally large classes, which is what the benchmarks here build.
        view.class_entropy = 0.69;
        // Words of 64 bits per class, rounded up: 50 series take 1, 200 take 4.
        const size_t bw = (series + 63) / 64;
        view.class_bits.assign(classes * bw, 0);
        // Each class owns bw consecutive words, with one bit per series. With 200 series in 2
        // classes, series 70 has label 0 and sets bit 6 of word 1. The one must be 64 bits wide,
        // as shifts reach 63.
        for (int i = 0; i < series; i++)
            view.class_bits[label[i] * bw + i / 64] |= uint64_t{1} << (i % 64);
    }
    Data_type data, centered;
    std::vector<int> label, freq;
    NodeView view;
};

// The masks of one length, drawn from a fixed seed.
std::vector<int> Masks(int len) {
    int w = 0, sax_len = 0;
    SegmentShape(len, &w, &sax_len);
    std::srand(1);
    std::vector<int> masks;
    DrawMasks(10, 0.25, sax_len, &masks);
    return masks;
}

// Arguments: series, points, length.
void Shapes(benchmark::internal::Benchmark* b) {
    b->Args({50, 150, 30})->Args({50, 150, 100})->Args({30, 470, 50})->Args({30, 470, 300});
    b->Args({200, 427, 100});
    b->Unit(benchmark::kMicrosecond);
}

// The word index of one length of node.
void IndexLength(const Node& node, int len, WordIndex* index) {
    int w = 0, sax_len = 0;
    SegmentShape(len, &w, &sax_len);
    // Filled by the call and then dropped. Being new on each call, its allocation counts in
    // BM_WordIndex's time.
    std::vector<double> sums;
    BuildWordIndex(node.view, len, sax_len, w, index, &sums);
}

void BM_WordIndex(benchmark::State& state) {
    Node node(state.range(0), state.range(1), 2);
    const int len = static_cast<int>(state.range(2));
    WordIndex index;
    for (auto _ : state) {
        IndexLength(node, len, &index);
        benchmark::DoNotOptimize(index.words.data());
    }
    state.counters["words"] = static_cast<double>(index.words.size());
}
BENCHMARK(BM_WordIndex)->Apply(Shapes);

void BM_Masking(benchmark::State& state) {
    Node node(state.range(0), state.range(1), 2);
    const int len = static_cast<int>(state.range(2));
    WordIndex index;
    // Built once before the loop, so only masking and scoring are timed.
    IndexLength(node, len, &index);
    const std::vector<int> masks = Masks(len);
    MaskWork work;
    CollisionCounts counts;
    Score_List_type scores;
    for (auto _ : state) {
        // ScoreWords reads the counts this call fills, so the order matters. The 2 must match the
        // node's class count.
        ClassCollisions(index, masks, node.view.class_bits, 2, &work, &counts);
        ScoreWords(index, counts, 2, 10, &scores);
        benchmark::DoNotOptimize(scores.data());
    }
}
BENCHMARK(BM_Masking)->Apply(Shapes);

void BM_Evaluation(benchmark::State& state) {
    Node node(state.range(0), state.range(1), 2);
    const int len = static_cast<int>(state.range(2));
    std::vector<int> q_obj, q_pos;
    for (int c = 0; c < 10; c++) {
        q_obj.push_back(c);
        // Spreads the starts while keeping every window inside its series: with 150 points and
        // length 100 there are 51 starts, so candidate 9 begins at 63 % 51 = 12.
        q_pos.push_back((c * 7) % (static_cast<int>(state.range(1)) - len + 1));
    }
    EvaluationWork work;
    for (auto _ : state) {
        // Fresh in each iteration, so no earlier best gain carries over.
        Shapelet best;
        EvaluateCandidates(node.view, len, q_obj, q_pos, &work, &best);
        benchmark::DoNotOptimize(best.gain);
    }
}
BENCHMARK(BM_Evaluation)->Apply(Shapes);

// One search of a 10,000-point random walk for a query cut from another walk.
void BM_NearestNeighborSearch(benchmark::State& state) {
    std::mt19937 gen(2);
    const std::vector<double> data = testutil::Walk(gen, 10000);
    const std::vector<double> source = testutil::Walk(gen, 1000);
    const int m = static_cast<int>(state.range(0));
    // Preparing the query stays outside the timing. The cut starts at point 100 of 1,000, so m may
    // be at most 900.
    const PreparedQuery query(std::vector<double>(source.begin() + 100, source.begin() + 100 + m));
    for (auto _ : state) {
        benchmark::DoNotOptimize(NearestNeighborSearch(query, data));
    }
    // The inverted rate is time per window, in seconds before the console adds its SI suffix. For
    // m = 20 there are 9,981 windows.
    state.counters["ns/window"] = benchmark::Counter(
        static_cast<double>(data.size() - m + 1),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NearestNeighborSearch)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// A drawn test's two features of a 1,000-point random walk: every window of
// 9 points at the dilation given.
void BM_DilatedFeatures(benchmark::State& state) {
    std::mt19937 gen(3);
    const std::vector<double> data = testutil::Walk(gen, 1000);
    std::vector<double> shapelet = {-1.5, -1, -0.5, 0, 0.5, 1, 1.5, 0.5, -0.5};
    const int dilation = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double smallest = 0;
        int within = 0;
        DilatedFeatures(data.data(), data.size(), shapelet, dilation, 3.0, &smallest, &within);
        benchmark::DoNotOptimize(smallest);
        benchmark::DoNotOptimize(within);
    }
    // Nine points span 8 gaps, so dilation 64 leaves 1,000 - 512 = 488 windows.
    state.counters["ns/window"] = benchmark::Counter(
        static_cast<double>(data.size() - 8 * dilation),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DilatedFeatures)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// One drawn tree, the forest's defaults, on 100 random walks of 400 points
// in 4 classes.
void BM_DrawnTree(benchmark::State& state) {
    std::mt19937 gen(4);
    std::vector<SeriesChannels> series;
    std::vector<int> labels, sample;
    // The sample takes each series exactly once, with 25 series per class.
    for (int i = 0; i < 100; i++) {
        series.push_back({testutil::Walk(gen, 400)});
        labels.push_back(i % 4);
        sample.push_back(i);
    }
    const DrawnOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(GrowDrawnTree(series, labels, {0, 1, 2, 3}, sample, options, 7));
}
BENCHMARK(BM_DrawnTree)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace. The registrations above run during
// static initialization, before it starts.
BENCHMARK_MAIN();
