// The word index of one length of a node: the SAX word of every window of
// every series (CreateSAXWord, four segments at a time where the processor
// has AVX2), each distinct word with its first window, the series that hold
// it (a bit set, or a list on large nodes) and its runs of windows.
#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Kestrane.h"
#include "util/kernel_choice.h"
#include "util/scratch.h"
#include "util/thread_team.h"

namespace kestrane {

SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len) {
    unsigned word = 0;
    for (int i = 0; i < sax_len; i++) {
        double v = (sum_segment[i] / elm_segment[i] - mean) / std;
        // The symbol is the number of breakpoints at or below v; NaN passes
        // no test and takes the top symbol.
        unsigned symbol = 3;
        if (v < kSaxBreakpoints[0])
            symbol = 0;
        else if (v < kSaxBreakpoints[1])
            symbol = 1;
        else if (v < kSaxBreakpoints[2])
            symbol = 2;
        word = (word << 2) | symbol;
    }
    return static_cast<SAX_word_type>(word);
}

namespace {

#if defined(__x86_64__)
// CreateSAXWord four segments at a time: the same divisions and comparisons
// lane by lane, so the same symbols. The last four lanes may reach past
// sax_len (see SaxWord). A symbol is 3 less the breakpoints it
// lies below (NaN lies below none, as in CreateSAXWord).
// The bits of a four-lane mask as four two-bit fields, lane 0 the highest.
constexpr unsigned kLaneFields[16] = {0x00, 0x40, 0x10, 0x50, 0x04, 0x44, 0x14, 0x54,
                                      0x01, 0x41, 0x11, 0x51, 0x05, 0x45, 0x15, 0x55};

// The symbols of four segments (sums over sizes) packed as SaxWordAvx2 packs
// them, lane 0 in the highest two of the eight bits.
__attribute__((target("avx2"), always_inline)) inline unsigned SymbolsAvx2(__m256d sums,
                                                                           __m256d sizes,
                                                                           __m256d mu, __m256d sd) {
    const __m256d v = _mm256_div_pd(_mm256_sub_pd(_mm256_div_pd(sums, sizes), mu), sd);
    const int below0 =
        _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(kSaxBreakpoints[0]), _CMP_LT_OQ));
    const int below1 =
        _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(kSaxBreakpoints[1]), _CMP_LT_OQ));
    const int below2 =
        _mm256_movemask_pd(_mm256_cmp_pd(v, _mm256_set1_pd(kSaxBreakpoints[2]), _CMP_LT_OQ));
    // Four symbols at once: 3 less the breakpoints above each value, lane 0
    // in the highest two bits (no field borrows: each is at least 0).
    return 0xFFu - kLaneFields[below0] - kLaneFields[below1] - kLaneFields[below2];
}

__attribute__((target("avx2"))) SAX_word_type SaxWordAvx2(const double* sum_segment,
                                                          const double* elm_segment, double mean,
                                                          double std, int sax_len) {
    const __m256d mu = _mm256_set1_pd(mean);
    const __m256d sd = _mm256_set1_pd(std);
    unsigned word = 0;
    int i = 0;
    for (; i < sax_len; i += 4)
        word = (word << 8) | SymbolsAvx2(_mm256_loadu_pd(sum_segment + i),
                                         _mm256_loadu_pd(elm_segment + i), mu, sd);
    // The lanes from sax_len on were read past the word's segments: their
    // symbols are the lowest and go.
    return static_cast<SAX_word_type>(word >> (2 * (i - sax_len)));
}

// The words of every window of a series of n points (n >= subseq_len), as
// the plain loop of BuildWordIndex gives them: its rolling sums, the same
// subtraction and addition per segment per window, with segment k in lane
// k % 4 of sums[k / 4] instead of in memory. padded holds the series and
// then at least 4 * G * w + 4 entries of any value: the lanes from sax_len on
// roll those values, and their symbols go. first holds the first window's
// sums (kSaxWordRead entries); means and devs the windows' (WindowStatistics).
template <int G>
__attribute__((target("avx2"))) void SeriesWordsAvx2(const double* padded, int n, int subseq_len,
                                                     int sax_len, int w, const double* first,
                                                     const double* elm_size, const double* means,
                                                     const double* devs, SAX_word_type* words) {
    const double* s = padded;
    __m256d sums[G], sizes[G];
    for (int g = 0; g < G; g++) {
        sums[g] = _mm256_loadu_pd(first + 4 * g);
        sizes[g] = _mm256_loadu_pd(elm_size + 4 * g);
    }
    // The lane of the last segment takes the point past the window as it
    // moves on; the others the first point of the next segment.
    alignas(32) double last_lane[4] = {0, 0, 0, 0};
    last_lane[(sax_len - 1) % 4] = -1.0;  // sign bit set: blendv takes it
    const __m256d last_mask = _mm256_load_pd(last_lane);
    const int shift = 2 * (4 * G - sax_len);
    const int windows = n - subseq_len + 1;
    for (int j_st = 0; j_st < windows; j_st++) {
        const __m256d mu = _mm256_set1_pd(means[j_st]);
        const __m256d sd = _mm256_set1_pd(devs[j_st]);
        unsigned word = 0;
#pragma GCC unroll 4
        for (int g = 0; g < G; g++)
            word = (word << 8) | SymbolsAvx2(sums[g], sizes[g], mu, sd);
        words[j_st] = static_cast<SAX_word_type>(word >> shift);
        if (j_st + 1 < windows) {
            // Lane k leaves p[k * w]; it takes p[(k + 1) * w], lane k + 1's,
            // or for the last segment the point past the window.
            const double* p = s + j_st;
            __m256d out[G + 1];
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) {
                const double* q = p + 4 * g * w;
                out[g] = _mm256_setr_pd(q[0], q[w], q[2 * w], q[3 * w]);
            }
            out[G] = out[G - 1];  // feeds only lanes past the last segment
#pragma GCC unroll 4
            for (int g = 0; g < G; g++) {
                const __m256d next = _mm256_permute2f128_pd(out[g], out[g + 1], 0x21);
                __m256d in = _mm256_shuffle_pd(out[g], next, 0x5);
                if (g == G - 1) in = _mm256_blendv_pd(in, _mm256_set1_pd(p[subseq_len]), last_mask);
                sums[g] = _mm256_add_pd(_mm256_sub_pd(sums[g], out[g]), in);
            }
        }
    }
}
#endif

// CreateSAXWord on segment sizes given as doubles.
SAX_word_type SaxWordPlain(const double* sum_segment, const double* elm_segment, double mean,
                           double std, int sax_len) {
    int sizes[kMaxSaxSymbols];
    for (int i = 0; i < sax_len; i++)
        sizes[i] = static_cast<int>(elm_segment[i]);
    return CreateSAXWord(sum_segment, sizes, mean, std, sax_len);
}

typedef SAX_word_type (*SaxWordFn)(const double*, const double*, double, double, int);

#if defined(__x86_64__)
constexpr Kernels<SaxWordFn> kSaxWordKernels{SaxWordPlain, SaxWordAvx2};
#else
constexpr Kernels<SaxWordFn> kSaxWordKernels{SaxWordPlain, nullptr};
#endif

SaxWordFn g_sax_word = kSaxWordKernels.Best();

}  // namespace

SAX_word_type SaxWord(const double* sum_segment, const double* elm_segment, double mean, double std,
                      int sax_len) {
    return g_sax_word(sum_segment, elm_segment, mean, std, sax_len);
}

bool UseSaxWordKernel(SearchKernel kernel) {
    return kSaxWordKernels.Use(kernel, &g_sax_word);
}

void IdTable::Reset(size_t keys) {
    size_t size = 16;
    bits_ = 4;
    while (size < 2 * keys) {
        size <<= 1;
        bits_++;
    }
    slots_.assign(size, Entry{-1, 0});
    count_ = 0;
}

void IdTable::Grow() {
    std::vector<Entry> old(slots_.size() * 2, Entry{-1, 0});
    old.swap(slots_);
    bits_++;
    const size_t mask = slots_.size() - 1;
    for (const Entry& e : old) {
        if (e.key == -1) continue;
        size_t h = Slot(e.key);
        while (slots_[h].key != -1)
            h = (h + 1) & mask;
        slots_[h] = e;
    }
}

void IdTable::Ids(const int* keys, size_t n, int* ids) {
    // Id's loop with the table's state in locals, grown as Id grows it (by
    // the keys entered, not by the keys looked up: a long series repeats its
    // words).
    Entry* slots = slots_.data();
    size_t mask = slots_.size() - 1;
    int count = count_;
    // The slot of the key a few keys on is fetched while this one is looked
    // up: the keys of a large table mostly miss the cache.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; i++) {
        if (i + kAhead < n) __builtin_prefetch(&slots[Slot(keys[i + kAhead])]);
        const int key = keys[i];
        size_t h = Slot(key);
        while (slots[h].key != -1 && slots[h].key != key)
            h = (h + 1) & mask;
        if (slots[h].key != -1) {
            ids[i] = slots[h].id;
            continue;
        }
        slots[h] = {key, count};
        ids[i] = count++;
        if (2 * static_cast<size_t>(count) > slots_.size()) {
            count_ = count;
            Grow();
            slots = slots_.data();
            mask = slots_.size() - 1;
        }
    }
    count_ = count;
}

int IdTable::Find(int key) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    size_t h = Slot(key);
    while (slots_[h].key != -1 && slots_[h].key != key)
        h = (h + 1) & mask;
    return slots_[h].key == -1 ? -1 : slots_[h].id;
}

void WordIndex::Reset(int series_count, size_t expected_words, bool allow_lists) {
    series = series_count;
    bit_words = (series_count + 63) / 64;
    dense = !allow_lists || bit_words <= kDenseBitWords;
    words.clear();
    first_obj.clear();
    first_pos.clear();
    objects.clear();
    series_start.clear();
    series_ids.clear();
    mark_word.clear();
    mark_obj.clear();
    run_word.clear();
    run_obj.clear();
    run_pos.clear();
    table.Reset(expected_words);
    shard_ids.clear();
    shard_global.clear();
}

int WordIndex::Enter(SAX_word_type word, int obj, int pos) {
    const int before = table.count();
    const int id = table.Id(word);
    if (id == before) {
        words.push_back(word);
        first_obj.push_back(obj);
        first_pos.push_back(pos);
        if (dense) objects.resize(objects.size() + bit_words, 0);
    }
    return id;
}

void WordIndex::AddRuns(const SAX_word_type* word, const int* pos, int runs, int obj) {
    run_word.resize(run_word.size() + runs);
    int* ids = run_word.data() + run_word.size() - runs;
    const int before = table.count();
    table.Ids(word, runs, ids);
    const int now = table.count();
    words.resize(now);
    first_obj.resize(now);
    first_pos.resize(now);
    if (dense) objects.resize(static_cast<size_t>(now) * bit_words, 0);
    // The new ids come in order, each first at its word's first run.
    int next_new = before;
    for (int r = 0; r < runs; r++) {
        const int id = ids[r];
        if (id == next_new) {
            words[id] = word[r];
            first_obj[id] = obj;
            first_pos[id] = pos[r];
            next_new++;
        }
        if (dense) Mark(id, obj);  // lists read the runs themselves
    }
    run_obj.insert(run_obj.end(), runs, obj);
    run_pos.insert(run_pos.end(), pos, pos + runs);
}

void WordIndex::Finish() {
    if (dense) return;
    // Each word's series from the runs and the marks, by a counting sort on
    // the word, then sorted and made distinct in place.
    const size_t nw = words.size();
    series_start.assign(nw + 1, 0);
    for (int w : run_word)
        series_start[w + 1]++;
    for (int w : mark_word)
        series_start[w + 1]++;
    for (size_t w = 0; w < nw; w++)
        series_start[w + 1] += series_start[w];
    series_ids.resize(series_start[nw]);
    std::vector<int> next(series_start.begin(), series_start.end() - 1);
    for (size_t r = 0; r < run_word.size(); r++)
        series_ids[next[run_word[r]]++] = run_obj[r];
    for (size_t r = 0; r < mark_word.size(); r++)
        series_ids[next[mark_word[r]]++] = mark_obj[r];
    int write = 0;
    for (size_t w = 0; w < nw; w++) {
        int* first = series_ids.data() + series_start[w];
        int* last = series_ids.data() + series_start[w + 1];
        if (!std::is_sorted(first, last)) std::sort(first, last);
        last = std::unique(first, last);
        series_start[w] = write;
        for (const int* p = first; p != last; p++)
            series_ids[write++] = *p;
    }
    series_start[nw] = write;
    series_ids.resize(write);
}

void WordIndex::ReleaseLargeScratch() {
    ReleaseIfLarge(&window_word, &run_start, &block_word, &block_key, &block_shard, &block_new);
    ReleaseIfLarge(&window_moments, &window_points);
    ReleaseIfLarge(&block_start, &block_runs, &block_first, &block_obj, &block_pos, &block_local);
    for (SeriesScratch& scratch : member_scratch)
        ReleaseIfLarge(&scratch.sums, &scratch.moments, &scratch.points);
    for (ShardRuns& own : shard_runs)
        ReleaseIfLarge(&own.run, &own.key, &own.local);
}

void WordIndex::ReleaseRuns() {
    for (std::vector<int>* v : {&run_word, &run_obj, &run_pos, &mark_word, &mark_obj})
        std::vector<int>().swap(*v);
}

namespace {

// The segments of a length's windows: sax_len segments of w points, the
// last one taking the rest, as ints and as doubles (kSaxWordRead entries,
// 1 from sax_len on: SaxWord reads them and drops their symbols).
struct WindowShape {
    int subseq_len = 0, sax_len = 0, w = 0;
    int elm_segment[kMaxSaxSymbols];
    double elm_size[kSaxWordRead];
};

WindowShape ShapeOf(int subseq_len, int sax_len, int w) {
    WindowShape shape;
    shape.subseq_len = subseq_len;
    shape.sax_len = sax_len;
    shape.w = w;
    for (int k = 0; k < sax_len; k++)
        shape.elm_segment[k] = w;
    shape.elm_segment[sax_len - 1] = subseq_len - (sax_len - 1) * w;
    for (int k = 0; k < kSaxWordRead; k++)
        shape.elm_size[k] = k < sax_len ? shape.elm_segment[k] : 1.0;
    return shape;
}

// The runs of series s (at least subseq_len points) in window order: run r's
// word in words[r], its first window in starts[r] (each holds a word per
// window: they are made there and the runs put in place); returns the runs.
// sums, moments and points are scratch.
int SeriesRuns(const std::vector<double>& s, const WindowShape& shape, SaxWordFn sax_word,
               std::vector<double>* sums, std::vector<double>* moments, std::vector<double>* points,
               SAX_word_type* words, int* starts) {
    const int n = static_cast<int>(s.size());
    const int subseq_len = shape.subseq_len, sax_len = shape.sax_len, w = shape.w;
    const int* elm_segment = shape.elm_segment;
    // kSaxWordRead entries, as SaxWord reads: those from sax_len on are
    // never summed.
    std::vector<double>& sum_segment = *sums;
    sum_segment.resize(kSaxWordRead, 0.0);
    // The first window's segment sums, each its points in order.
    for (int k = 0; k < sax_len; k++) {
        double sum = 0.0;
        for (int j = k * w; j < k * w + elm_segment[k]; j++)
            sum += s[j];
        sum_segment[k] = sum;
    }
    const int windows = n - subseq_len + 1;
    moments->resize(2 * static_cast<size_t>(windows));
    double* means = moments->data();
    double* devs = means + windows;
    WindowStatistics(s.data(), n, subseq_len, means, devs);
#if defined(__x86_64__)
    if (sax_word == SaxWordAvx2) {
        std::vector<double>& padded = *points;
        padded.resize(n + 16 * w + 4);
        std::copy(s.begin(), s.end(), padded.begin());
        std::fill(padded.begin() + n, padded.end(), 0.0);
        static constexpr void (*kByGroups[4])(const double*, int, int, int, int, const double*,
                                              const double*, const double*, const double*,
                                              SAX_word_type*) = {
            SeriesWordsAvx2<1>, SeriesWordsAvx2<2>, SeriesWordsAvx2<3>, SeriesWordsAvx2<4>};
        kByGroups[(sax_len + 3) / 4 - 1](padded.data(), n, subseq_len, sax_len, w,
                                         sum_segment.data(), shape.elm_size, means, devs, words);
    } else
#endif
    {
        for (int j_st = 0; j_st < windows; j_st++) {
            words[j_st] =
                sax_word(sum_segment.data(), shape.elm_size, means[j_st], devs[j_st], sax_len);
            if (j_st + 1 < windows) {
                for (int k = 0; k < sax_len; k++) {
                    const int first = j_st + k * w;
                    sum_segment[k] = (sum_segment[k] - s[first]) + s[first + elm_segment[k]];
                }
            }
        }
    }
    // A run of windows with the same word counts once: the runs' words and
    // starts, in place.
    int runs = 0;
    SAX_word_type prev_word = -1;
    for (int j_st = 0; j_st < windows; j_st++) {
        const SAX_word_type word = words[j_st];
        if (word != prev_word) {
            words[runs] = word;
            starts[runs++] = j_st;
        }
        prev_word = word;
    }
    return runs;
}

// The most shards of a team's build, and the windows of a block of series
// whose runs are made before their words are entered.
constexpr int kMostShards = 64;
constexpr size_t kBlockWindows = size_t{1} << 20;

// The shard of a word: its bits mixed otherwise than the id tables' slots
// mix them, so that a shard's words spread over its table.
inline int ShardOf(SAX_word_type word, int shards) {
    const uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(word)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<int>((h >> 32) % static_cast<uint64_t>(shards));
}

// The series lists of a team's build from its shards' pairs: each shard's
// pairs gathered by its words (each word's series ascending, as the pairs
// came in series order), every word's count put at its id, the lists laid
// out one id after another, each shard's copied to its words' places.
void ListsOfShards(WordIndex* index, const ThreadTeam& team) {
    const size_t nw = index->words.size();
    const size_t shards = index->shard_pairs.size();
    std::vector<int>& start = index->series_start;
    start.assign(nw + 1, 0);
    team.ForEach(shards, [&](size_t sh, int) {
        WordIndex::ShardPairs& pairs = index->shard_pairs[sh];
        const std::vector<int>& global = index->shard_global[sh];
        const size_t local_words = global.size();
        pairs.start.assign(local_words + 1, 0);
        for (int w : pairs.word)
            pairs.start[static_cast<size_t>(w) + 1]++;
        for (size_t w = 0; w < local_words; w++) {
            start[static_cast<size_t>(global[w]) + 1] = pairs.start[w + 1];
            pairs.start[w + 1] += pairs.start[w];
        }
        // The series by word, in place of the words' last series.
        std::vector<int>& next = pairs.last;
        next.assign(pairs.start.begin(), pairs.start.end() - 1);
        std::vector<int> ids(pairs.obj.size());
        for (size_t k = 0; k < pairs.word.size(); k++)
            ids[static_cast<size_t>(next[static_cast<size_t>(pairs.word[k])]++)] = pairs.obj[k];
        pairs.obj.swap(ids);
        std::vector<int>().swap(pairs.word);
    });
    for (size_t w = 0; w < nw; w++)
        start[w + 1] += start[w];
    index->series_ids.resize(static_cast<size_t>(start[nw]));
    team.ForEach(shards, [&](size_t sh, int) {
        WordIndex::ShardPairs& pairs = index->shard_pairs[sh];
        const std::vector<int>& global = index->shard_global[sh];
        for (size_t w = 0; w < global.size(); w++) {
            std::copy(pairs.obj.begin() + pairs.start[w], pairs.obj.begin() + pairs.start[w + 1],
                      index->series_ids.begin() + start[static_cast<size_t>(global[w])]);
        }
        std::vector<int>().swap(pairs.obj);
        std::vector<int>().swap(pairs.start);
        std::vector<int>().swap(pairs.last);
    });
}

// BuildWordIndex on a team: block by block of series, the series' runs made
// side by side; then each shard's words entered in run order by one member
// (a word new to its shard is new to the index); the new words given their
// ids in run order, so in order of first appearance, as one thread gives
// them; and each shard's words' series marked (bit sets) or paired with them
// (lists) by its member.
void BuildOnTeam(const NodeView& node, const WindowShape& shape, size_t expected, WordIndex* index,
                 const ThreadTeam& team) {
    const int num_series = static_cast<int>(node.data->size());
    const int shards = std::min(team.members(), kMostShards);
    index->table.Reset(0);  // the shards hold the words
    index->shard_ids.resize(static_cast<size_t>(shards));
    for (IdTable& table : index->shard_ids)
        table.Reset(expected / static_cast<size_t>(shards) + 16);
    index->shard_global.assign(static_cast<size_t>(shards), std::vector<int>());
    index->shard_pairs.resize(static_cast<size_t>(shards));
    index->shard_runs.resize(static_cast<size_t>(shards));
    for (WordIndex::ShardPairs& pairs : index->shard_pairs) {
        pairs.last.clear();
        pairs.word.clear();
        pairs.obj.clear();
    }
    index->member_scratch.resize(static_cast<size_t>(team.members()));
    const SaxWordFn sax_word = g_sax_word;
    const int len = shape.subseq_len;
    std::vector<int>& start = index->block_start;
    std::vector<int>& runs = index->block_runs;
    // The members that make series' words at once: each holds 24 bytes a
    // point of the series it works on.
    long long longest = 1;
    for (int i = 0; i < num_series; i++)
        longest = std::max<long long>(longest, static_cast<long long>(node.Search(i).size()));
    const ThreadTeam makers = team.AtMost(kTeamScratch / (24 * longest));
    for (int b0 = 0; b0 < num_series;) {
        // The block: the series from b0 while their windows fit (one at least).
        start.assign(1, 0);
        size_t block_windows = 0;
        int b1 = b0;
        while (b1 < num_series) {
            const size_t n = node.Search(b1).size();
            const size_t win = n >= static_cast<size_t>(len) ? n - len + 1 : 0;
            if (b1 > b0 && block_windows + win > kBlockWindows) break;
            block_windows += win;
            b1++;
            start.push_back(static_cast<int>(block_windows));
        }
        const size_t count = static_cast<size_t>(b1 - b0);
        index->block_word.resize(block_windows);
        index->block_first.resize(block_windows);
        runs.assign(count + 1, 0);
        makers.ForEach(count, [&](size_t i, int member) {
            const std::vector<double>& s = node.Search(b0 + static_cast<int>(i));
            if (s.size() < static_cast<size_t>(len)) return;  // no complete window
            WordIndex::SeriesScratch& scratch = index->member_scratch[static_cast<size_t>(member)];
            runs[i + 1] = SeriesRuns(s, shape, sax_word, &scratch.sums, &scratch.moments,
                                     &scratch.points, index->block_word.data() + start[i],
                                     index->block_first.data() + start[i]);
        });
        for (size_t i = 0; i < count; i++)
            runs[i + 1] += runs[i];
        const size_t total = static_cast<size_t>(runs[count]);
        for (auto* v :
             {&index->block_key, &index->block_obj, &index->block_pos, &index->block_local}) {
            v->resize(total);
        }
        index->block_shard.resize(total);
        index->block_new.resize(total);
        team.ForEach(count, [&](size_t i, int) {
            const int from = start[i], to = runs[i], n = runs[i + 1] - runs[i];
            for (int k = 0; k < n; k++) {
                const size_t r = static_cast<size_t>(to + k);
                const SAX_word_type word = index->block_word[static_cast<size_t>(from + k)];
                index->block_key[r] = word;
                index->block_shard[r] = static_cast<unsigned char>(ShardOf(word, shards));
                index->block_pos[r] = index->block_first[static_cast<size_t>(from + k)];
                index->block_obj[r] = b0 + static_cast<int>(i);
            }
        });
        // Each shard's words in run order: their ids in the shard (looked up
        // a few ahead, as one thread's are), and which are new.
        team.ForEach(static_cast<size_t>(shards), [&](size_t sh, int) {
            WordIndex::ShardRuns& own = index->shard_runs[sh];
            own.run.clear();
            own.key.clear();
            for (size_t r = 0; r < total; r++) {
                if (index->block_shard[r] != sh) continue;
                own.run.push_back(static_cast<int>(r));
                own.key.push_back(index->block_key[r]);
            }
            own.local.resize(own.run.size());
            IdTable& table = index->shard_ids[sh];
            int next_new = table.count();
            table.Ids(own.key.data(), own.key.size(), own.local.data());
            for (size_t k = 0; k < own.run.size(); k++) {
                const size_t r = static_cast<size_t>(own.run[k]);
                const bool fresh = own.local[k] == next_new;
                next_new += fresh ? 1 : 0;
                index->block_new[r] = fresh;
                index->block_local[r] = own.local[k];
            }
        });
        // The new words' ids, in run order: counted part by part of the
        // block's runs, then given part by part.
        const size_t before = index->words.size();
        size_t added = 0;
        for (int sh = 0; sh < shards; sh++) {
            std::vector<int>& global = index->shard_global[static_cast<size_t>(sh)];
            const size_t now =
                static_cast<size_t>(index->shard_ids[static_cast<size_t>(sh)].count());
            added += now - global.size();
            global.resize(now);
        }
        index->words.resize(before + added);
        index->first_obj.resize(before + added);
        index->first_pos.resize(before + added);
        const size_t parts = static_cast<size_t>(team.members());
        std::vector<size_t> part_new(parts + 1, 0);
        auto part_of = [&](size_t part, size_t* lo, size_t* hi) {
            *lo = total * part / parts;
            *hi = total * (part + 1) / parts;
        };
        team.ForEach(parts, [&](size_t part, int) {
            size_t lo = 0, hi = 0;
            part_of(part, &lo, &hi);
            for (size_t r = lo; r < hi; r++)
                part_new[part + 1] += index->block_new[r];
        });
        for (size_t part = 0; part < parts; part++)
            part_new[part + 1] += part_new[part];
        team.ForEach(parts, [&](size_t part, int) {
            size_t lo = 0, hi = 0;
            part_of(part, &lo, &hi);
            size_t id = before + part_new[part];
            for (size_t r = lo; r < hi; r++) {
                if (!index->block_new[r]) continue;
                index->words[id] = index->block_key[r];
                index->first_obj[id] = index->block_obj[r];
                index->first_pos[id] = index->block_pos[r];
                index->shard_global[index->block_shard[r]]
                                   [static_cast<size_t>(index->block_local[r])] =
                    static_cast<int>(id);
                id++;
            }
        });
        if (index->dense) index->objects.resize(index->words.size() * index->bit_words, 0);
        // Each shard's words' series: marked in their bit sets (a few ahead
        // fetched), or paired with them once.
        team.ForEach(static_cast<size_t>(shards), [&](size_t sh, int) {
            const std::vector<int>& global = index->shard_global[sh];
            const WordIndex::ShardRuns& own = index->shard_runs[sh];
            WordIndex::ShardPairs& pairs = index->shard_pairs[sh];
            pairs.last.resize(global.size(), -1);
            const size_t bw = static_cast<size_t>(index->bit_words);
            constexpr size_t kAhead = 8;
            for (size_t k = 0; k < own.run.size(); k++) {
                const int local = own.local[k];
                const int obj = index->block_obj[static_cast<size_t>(own.run[k])];
                if (index->dense) {
                    if (k + kAhead < own.run.size()) {
                        __builtin_prefetch(
                            &index
                                 ->objects[static_cast<size_t>(
                                               global[static_cast<size_t>(own.local[k + kAhead])]) *
                                           bw]);
                    }
                    index->Mark(global[static_cast<size_t>(local)], obj);
                } else if (pairs.last[static_cast<size_t>(local)] != obj) {
                    pairs.last[static_cast<size_t>(local)] = obj;
                    pairs.word.push_back(local);
                    pairs.obj.push_back(obj);
                }
            }
        });
        b0 = b1;
    }
    if (!index->dense) ListsOfShards(index, team);
}

}  // namespace

int WordIndex::Find(SAX_word_type word) const {
    if (shard_ids.empty()) return table.Find(word);
    const int sh = ShardOf(word, static_cast<int>(shard_ids.size()));
    const int local = shard_ids[static_cast<size_t>(sh)].Find(word);
    return local < 0 ? -1 : shard_global[static_cast<size_t>(sh)][static_cast<size_t>(local)];
}

void BuildWordIndex(const NodeView& node, int subseq_len, int sax_len, int w, WordIndex* index,
                    std::vector<double>* sum_buffer, const ThreadTeam* team) {
    const int num_series = static_cast<int>(node.data->size());
    size_t windows = 0;
    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const int n = static_cast<int>(node.Search(obj_id).size());
        if (n >= subseq_len) windows += n - subseq_len + 1;
    }
    const WindowShape shape = ShapeOf(subseq_len, sax_len, w);
    if (team != nullptr && team->members() > 1) {
        const size_t expected = std::min(windows, std::max<size_t>(index->words.size(), 64));
        index->Reset(num_series, 0);
        BuildOnTeam(node, shape, expected, index, *team);
        return;
    }
    // Sized as the last length's words were; it grows as it must.
    index->Reset(num_series, std::min(windows, std::max<size_t>(index->words.size(), 64)));
    const SaxWordFn sax_word = g_sax_word;
    std::vector<SAX_word_type>& words = index->window_word;
    std::vector<int>& starts = index->run_start;
    sum_buffer->assign(kSaxWordRead, 0.0);
    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const std::vector<double>& s = node.Search(obj_id);
        // A series shorter than the window has no complete window.
        if (static_cast<int>(s.size()) < subseq_len) continue;
        const size_t series_windows = s.size() - subseq_len + 1;
        words.resize(series_windows);
        starts.resize(series_windows);
        const int runs = SeriesRuns(s, shape, sax_word, sum_buffer, &index->window_moments,
                                    &index->window_points, words.data(), starts.data());
        index->AddRuns(words.data(), starts.data(), runs, obj_id);
    }
    index->Finish();
}

}  // namespace kestrane
