// Benchmarks of the hot stages: candidate generation for one length, and the
// subsequence distance search.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "Kestrane.h"
#include "random_walk.h"

using namespace kestrane;

namespace {

// A node of 100 random walks of 500 points, two classes.
void MakeNode() {
    ResetRunState();
    std::mt19937 gen(1);
    num_class = 2;
    for (int i = 0; i < 100; i++) {
        Data.push_back(testutil::Walk(gen, 500));
        Label.push_back(i % 2);
    }
    num_obj = 100;
}

// One length of candidate generation: 100 random walks of 500 points, two
// classes, length 50.
void BM_GenerationOneLength(benchmark::State& state) {
    MakeNode();
    const int len = static_cast<int>(state.range(0));
    int w = 0, sax_len = 0;
    SegmentShape(len, &w, &sax_len);
    std::srand(1);
    size_t words = 0;
    for (auto _ : state) {
        CreateSAXList(len, sax_len, w);
        RandomProjection(10, 0.25, sax_len);
        ScoreAllSAX(10);
        words = USAX_Map.size();
        benchmark::DoNotOptimize(Score_List.data());
        USAX_Map.clear();
        Score_List.clear();
    }
    state.counters["words"] = static_cast<double>(words);
    state.counters["windows/s"] =
        benchmark::Counter(100.0 * (500 - len + 1), benchmark::Counter::kIsIterationInvariantRate);
    ResetRunState();
}
BENCHMARK(BM_GenerationOneLength)->Arg(50)->Unit(benchmark::kMillisecond);

// Each stage alone, to see where the time of one length goes.
void BM_GenerationStage(benchmark::State& state) {
    MakeNode();
    int w = 0, sax_len = 0;
    SegmentShape(50, &w, &sax_len);
    const int stage = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        USAX_Map.clear();
        Score_List.clear();
        if (stage > 0) CreateSAXList(50, sax_len, w);
        if (stage > 1) RandomProjection(10, 0.25, sax_len);
        state.ResumeTiming();
        if (stage == 0) CreateSAXList(50, sax_len, w);
        if (stage == 1) RandomProjection(10, 0.25, sax_len);
        if (stage == 2) ScoreAllSAX(10);
    }
    ResetRunState();
}
BENCHMARK(BM_GenerationStage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One search of a 10,000-point random walk for a query cut from another walk.
void BM_NearestNeighborSearch(benchmark::State& state) {
    std::mt19937 gen(2);
    const std::vector<double> data = testutil::Walk(gen, 10000);
    const std::vector<double> source = testutil::Walk(gen, 1000);
    const int m = static_cast<int>(state.range(0));
    const std::vector<double> query(source.begin() + 100, source.begin() + 100 + m);
    std::vector<double> Q(m);
    std::vector<int> order(m);
    NearestNeighborSearch(query, data, 0, Q.data(), order.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(NearestNeighborSearch(query, data, 1, Q.data(), order.data()));
    }
    state.counters["ns/window"] = benchmark::Counter(
        static_cast<double>(data.size() - m + 1),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NearestNeighborSearch)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
