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
    // Id's loop with the table's state in locals: room for every key first,
    // so that nothing grows on the way.
    while (2 * (static_cast<size_t>(count_) + n) > slots_.size())
        Grow();
    Entry* slots = slots_.data();
    const size_t mask = slots_.size() - 1;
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
        if (slots[h].key == -1) slots[h] = {key, count++};
        ids[i] = slots[h].id;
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

void WordIndex::ReleaseRuns() {
    for (std::vector<int>* v : {&run_word, &run_obj, &run_pos, &mark_word, &mark_obj})
        std::vector<int>().swap(*v);
}

void BuildWordIndex(const NodeView& node, int subseq_len, int sax_len, int w, WordIndex* index,
                    std::vector<double>* sum_buffer) {
    const int num_series = static_cast<int>(node.data->size());
    size_t windows = 0;
    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const int n = static_cast<int>(node.Search(obj_id).size());
        if (n >= subseq_len) windows += n - subseq_len + 1;
    }
    // Sized as the last length's words were; it grows as it must.
    index->Reset(num_series, std::min(windows, std::max<size_t>(index->words.size(), 64)));
    // kSaxWordRead entries, as SaxWord reads: those from sax_len on are
    // never summed, sized 1.
    std::vector<double>& sum_segment = *sum_buffer;
    sum_segment.assign(kSaxWordRead, 0.0);
    int elm_segment[kMaxSaxSymbols];
    double elm_size[kSaxWordRead];
    for (int k = 0; k < sax_len; k++)
        elm_segment[k] = w;
    elm_segment[sax_len - 1] = subseq_len - (sax_len - 1) * w;
    for (int k = 0; k < kSaxWordRead; k++)
        elm_size[k] = k < sax_len ? elm_segment[k] : 1.0;
    const SaxWordFn sax_word = g_sax_word;
    std::vector<SAX_word_type>& words = index->window_word;
    std::vector<double>& moments = index->window_moments;
    std::vector<double>& padded = index->window_points;
    std::vector<int>& starts = index->run_start;

    for (int obj_id = 0; obj_id < num_series; obj_id++) {
        const std::vector<double>& s = node.Search(obj_id);
        const int n = static_cast<int>(s.size());
        // A series shorter than the window has no complete window.
        if (n < subseq_len) continue;

        // The first window's segment sums, each its points in order.
        for (int k = 0; k < sax_len; k++) {
            double sum = 0.0;
            for (int j = k * w; j < k * w + elm_segment[k]; j++)
                sum += s[j];
            sum_segment[k] = sum;
        }
        const int windows = n - subseq_len + 1;
        words.resize(windows);
        starts.resize(windows);
        moments.resize(2 * static_cast<size_t>(windows));
        double* means = moments.data();
        double* devs = means + windows;
        WindowStatistics(s.data(), n, subseq_len, means, devs);
#if defined(__x86_64__)
        if (sax_word == SaxWordAvx2) {
            padded.resize(n + 16 * w + 4);
            std::copy(s.begin(), s.end(), padded.begin());
            std::fill(padded.begin() + n, padded.end(), 0.0);
            static constexpr void (*kByGroups[4])(const double*, int, int, int, int, const double*,
                                                  const double*, const double*, const double*,
                                                  SAX_word_type*) = {
                SeriesWordsAvx2<1>, SeriesWordsAvx2<2>, SeriesWordsAvx2<3>, SeriesWordsAvx2<4>};
            kByGroups[(sax_len + 3) / 4 - 1](padded.data(), n, subseq_len, sax_len, w,
                                             sum_segment.data(), elm_size, means, devs,
                                             words.data());
        } else
#endif
        {
            for (int j_st = 0; j_st < windows; j_st++) {
                words[j_st] =
                    sax_word(sum_segment.data(), elm_size, means[j_st], devs[j_st], sax_len);
                if (j_st + 1 < windows) {
                    for (int k = 0; k < sax_len; k++) {
                        const int first = j_st + k * w;
                        sum_segment[k] = (sum_segment[k] - s[first]) + s[first + elm_segment[k]];
                    }
                }
            }
        }
        // A run of windows with the same word counts once: the runs'
        // words and starts, in place.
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
        index->AddRuns(words.data(), starts.data(), runs, obj_id);
    }
    index->Finish();
}

}  // namespace kestrane
