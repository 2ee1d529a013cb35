// Candidate generation: the SAX words of every window of the node for one
// length, random masking with collision counting, and the class-separation
// score by which the words are ranked.
//
// The search works on flat tables (WordIndex, bit sets of series, counts per
// class); the functions on the word map (CreateSAXList, RandomProjection,
// ScoreAllSAX) run the same code and give the map its entries.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Kestrane.h"

// ---- SAX word index ----------------------------------------------------------------

SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len) {
    unsigned word = 0;
    for (int i = 0; i < sax_len; i++) {
        double v = (sum_segment[i] / elm_segment[i] - mean) / std;
        // The symbol is the number of breakpoints at or below v; NaN passes
        // no test and takes the top symbol.
        unsigned symbol = 3;
        if (v < kestrane::kSaxBreakpoints[0])
            symbol = 0;
        else if (v < kestrane::kSaxBreakpoints[1])
            symbol = 1;
        else if (v < kestrane::kSaxBreakpoints[2])
            symbol = 2;
        word = (word << 2) | symbol;
    }
    return static_cast<SAX_word_type>(word);
}

namespace kestrane {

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

// The kernels of one computation: the plain loop and the AVX2 one (none off
// x86-64). Best is AVX2 where the processor runs it.
template <class Fn>
struct Kernels {
    Fn plain, avx2;
    Fn Best() const { return avx2 != nullptr && ProcessorHasAvx2() ? avx2 : plain; }
    // Sets *in_use to the kernel asked for; false when the processor lacks it.
    bool Use(SearchKernel kernel, Fn* in_use) const {
        switch (kernel) {
            case SearchKernel::kPlain:
                *in_use = plain;
                return true;
            case SearchKernel::kBest:
                *in_use = Best();
                return true;
            case SearchKernel::kAvx2:
                if (avx2 == nullptr || !ProcessorHasAvx2()) return false;
                *in_use = avx2;
                return true;
            default:
                return false;
        }
    }
};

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

void CreateSAXList(int subseq_len, int sax_len, int w) {
    kestrane::WordIndex index;
    std::vector<double> sums;
    kestrane::BuildWordIndex(kestrane::CurrentNode(), subseq_len, sax_len, w, &index, &sums);
    for (size_t r = 0; r < index.run_word.size(); r++) {
        USAX_elm_type& elm = USAX_Map[index.words[index.run_word[r]]];
        elm.obj_set.insert(index.run_obj[r]);
        elm.sax_id.push_back(std::make_pair(index.run_obj[r], index.run_pos[r]));
    }
}

// ---- Random masking ------------------------------------------------------------------

SAX_word_type CreateMaskWord(int num_mask, int word_len) {
    unsigned a = 0;
    if (word_len <= 0) return 0;
    for (int i = 0; i < num_mask; i++) {
        int p = kestrane::NextDraw() % word_len;
        a |= 1u << p;
    }
    return static_cast<SAX_word_type>(a);
}

namespace kestrane {

int MaskCount(double percent_mask, int sax_len) {
    return static_cast<int>(std::ceil(percent_mask * sax_len));
}

void DrawMasks(int R, double percent_mask, int sax_len, std::vector<int>* masks) {
    const int num_mask = MaskCount(percent_mask, sax_len);
    masks->clear();
    for (int r = 0; r < R; r++)
        masks->push_back(CreateMaskWord(num_mask, sax_len));
}

void SkipMaskDraws(int R, double percent_mask, int sax_len) {
    const int num_mask = MaskCount(percent_mask, sax_len);
    for (int r = 0; r < R; r++)
        CreateMaskWord(num_mask, sax_len);
}

namespace {

// Every word joins the group of its masked form: word_group, ids from 0 in
// order of first appearance.
void GroupIds(const WordIndex& index, int mask_word, MaskWork* work) {
    const size_t nw = index.words.size();
    work->word_group.resize(nw);
    work->masked.resize(nw);
    for (size_t w = 0; w < nw; w++)
        work->masked[w] = index.words[w] | mask_word;
    work->groups.Reset(nw);
    work->groups.Ids(work->masked.data(), nw, work->word_group.data());
}

// One masking round on bit sets: every word joins the group of its masked
// form, and a group holds the series of all its words, each once (their
// union).
void GroupRound(const WordIndex& index, int mask_word, MaskWork* work) {
    const size_t nw = index.words.size();
    const size_t bw = static_cast<size_t>(index.bit_words);
    GroupIds(index, mask_word, work);
    const size_t groups = static_cast<size_t>(work->groups.count());
    work->unions.assign(groups * bw, 0);
    for (size_t w = 0; w < nw; w++) {
        uint64_t* group = &work->unions[work->word_group[w] * bw];
        const uint64_t* own = &index.objects[w * bw];
        for (size_t b = 0; b < bw; b++)
            group[b] |= own[b];
    }
}

// eq[i] gets bit j set when words[j] | mask_word == words[i] | mask_word, for
// n <= kCompareBucket words; words may be read up to n rounded up to 8.
void EqualMasksPlain(const int* words, int mask_word, int n, uint64_t* eq) {
    for (int i = 0; i < n; i++) {
        const int key = words[i] | mask_word;
        uint64_t m = 0;
        for (int j = 0; j < n; j++)
            m |= static_cast<uint64_t>((words[j] | mask_word) == key) << j;
        eq[i] = m;
    }
}

#if defined(__x86_64__)
// EqualMasksPlain eight words to a lane group, for buckets of Chunks groups
// (the loops unrolled for each).
template <int Chunks>
__attribute__((target("avx2"))) inline void EqualMasksAvx2Of(const int* words, int mask_word, int n,
                                                             uint64_t* eq) {
    const __m256i mask = _mm256_set1_epi32(mask_word);
    __m256i keys[Chunks];
    for (int c = 0; c < Chunks; c++)
        keys[c] = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 8 * c)), mask);
    // Lanes from n on hold other buckets' words: their bits are dropped.
    const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    for (int i = 0; i < n; i++) {
        const __m256i key = _mm256_set1_epi32(words[i] | mask_word);
        uint64_t m = 0;
        for (int c = 0; c < Chunks; c++) {
            const __m256i equal = _mm256_cmpeq_epi32(key, keys[c]);
            m |= static_cast<uint64_t>(
                     static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))))
                 << (8 * c);
        }
        eq[i] = m & valid;
    }
}

__attribute__((target("avx2"))) void EqualMasksAvx2(const int* words, int mask_word, int n,
                                                    uint64_t* eq) {
    static constexpr void (*kByChunks[8])(const int*, int, int, uint64_t*) = {
        EqualMasksAvx2Of<1>, EqualMasksAvx2Of<2>, EqualMasksAvx2Of<3>, EqualMasksAvx2Of<4>,
        EqualMasksAvx2Of<5>, EqualMasksAvx2Of<6>, EqualMasksAvx2Of<7>, EqualMasksAvx2Of<8>};
    kByChunks[std::max(n - 1, 0) / 8](words, mask_word, n, eq);
}
#endif

typedef void (*EqualMasksFn)(const int*, int, int, uint64_t*);

#if defined(__x86_64__)
constexpr Kernels<EqualMasksFn> kEqualMasksKernels{EqualMasksPlain, EqualMasksAvx2};
#else
constexpr Kernels<EqualMasksFn> kEqualMasksKernels{EqualMasksPlain, nullptr};
#endif

EqualMasksFn g_equal_masks = kEqualMasksKernels.Best();

// Two words share a round's group when they are equal outside its mask, so
// words that differ outside the union of all the masks never share one. The
// words are put in buckets of equal form outside that union, and a round
// groups each bucket's words on their own. Only buckets of two or more words
// are kept, laid out one after another: position i holds word order[i]
// (its form bucket_word[i]), bucket k the positions from bucket_start[k] up
// to bucket_start[k + 1]. A word alone in its bucket (in single) is alone in
// every round. The rounds the kept words share are counted by position,
// so the counts of a bucket's words lie side by side.
void MaskBuckets(const WordIndex& index, const std::vector<int>& masks, MaskWork* work) {
    const size_t nw = index.words.size();
    unsigned any_mask = 0;
    for (int m : masks)
        any_mask |= static_cast<unsigned>(m);
    work->masked.resize(nw);
    for (size_t w = 0; w < nw; w++)
        work->masked[w] = static_cast<int>(static_cast<unsigned>(index.words[w]) & ~any_mask);
    work->word_group.resize(nw);
    work->groups.Reset(nw);
    work->groups.Ids(work->masked.data(), nw, work->word_group.data());
    const size_t buckets = static_cast<size_t>(work->groups.count());
    std::vector<int>& size = work->cursor;
    size.assign(buckets, 0);
    for (size_t w = 0; w < nw; w++)
        size[work->word_group[w]]++;
    // The kept buckets' positions, by a counting sort on the bucket.
    std::vector<int>& next = work->group_start;
    next.assign(buckets, -1);
    work->bucket_start.clear();
    int kept = 0;
    work->widest = 0;
    for (size_t k = 0; k < buckets; k++) {
        if (size[k] < 2) continue;
        next[k] = kept;
        work->bucket_start.push_back(kept);
        kept += size[k];
        work->widest = std::max(work->widest, size[k]);
    }
    work->bucket_start.push_back(kept);
    work->order.resize(kept);
    work->bucket_word.resize(kept + 8);  // EqualMasks reads up to 7 beyond the last
    work->single.clear();
    for (size_t w = 0; w < nw; w++) {
        const int k = work->word_group[w];
        if (next[k] < 0) {
            work->single.push_back(static_cast<int>(w));
        } else {
            work->bucket_word[next[k]] = index.words[w];
            work->order[next[k]++] = static_cast<int>(w);
        }
    }
    work->shared_rounds.assign(kept, 0);
    // Scratch of BucketGroups, for the widest bucket.
    const size_t widest = static_cast<size_t>(work->widest);
    size_t table_size = 8;
    while (table_size < 2 * widest)
        table_size <<= 1;
    work->slot_key.resize(table_size);
    work->slot_last.resize(table_size);
    work->previous.resize(widest);
    work->shared_slot.resize(widest / 2 + 1);
    work->shared.resize(widest);
    work->shared_start.resize(widest / 2 + 1);
}

// One masking round on one bucket of MaskBuckets (k): the groups of two or
// more words in work->shared (their positions, group by group, group g from
// work->shared_start[g] up to work->shared_start[g + 1]; the count is
// returned); the other positions are alone this round. A small bucket's
// groups are found by comparing its masked forms all with all, a larger
// one's in a small table of its own. Every round of a bucket is taken before
// the next bucket, so that the bucket's counts stay in the nearest cache.
int BucketGroups(size_t k, int mask_word, MaskWork* work) {
    const int first = work->bucket_start[k];
    const int n = work->bucket_start[k + 1] - first;
    const int* words = work->bucket_word.data() + first;
    int* member = work->shared.data();
    int* group_start = work->shared_start.data();
    int members = 0, groups_found = 0;
    if (n <= kCompareBucket) {
        uint64_t* eq = work->equal;
        g_equal_masks(words, mask_word, n, eq);
        for (int i = 0; i < n; i++) {
            const uint64_t m = eq[i];
            const uint64_t bit = uint64_t{1} << i;
            if (m != bit && (m & (bit - 1)) == 0) {  // i is the first of its group
                group_start[groups_found++] = members;
                for (uint64_t rest = m; rest != 0; rest &= rest - 1)
                    member[members++] = first + __builtin_ctzll(rest);
            }
        }
        group_start[groups_found] = members;
        return groups_found;
    }
    int bits = 3;
    while ((size_t{1} << bits) < 2 * static_cast<size_t>(n))
        bits++;
    const size_t mask = (size_t{1} << bits) - 1;
    int* slot_key = work->slot_key.data();
    int* slot_last = work->slot_last.data();
    // Each group's positions as a list from its slot's last position back;
    // the slots that get a second position are noted as they do.
    int* previous = work->previous.data();
    int* shared_slot = work->shared_slot.data();
    std::fill(slot_key, slot_key + mask + 1, -1);
    int shared_slots = 0;
    for (int i = 0; i < n; i++) {
        const int key = words[i] | mask_word;
        // The keys differ in the masked bits only: a multiply carries them
        // into the top bits that pick the slot.
        size_t h = static_cast<size_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >>
            (64 - bits));
        while (slot_key[h] != -1 && slot_key[h] != key)
            h = (h + 1) & mask;
        if (slot_key[h] == -1) {
            slot_key[h] = key;
            previous[i] = -1;
        } else {
            previous[i] = slot_last[h];
            if (previous[slot_last[h]] == -1) shared_slot[shared_slots++] = static_cast<int>(h);
        }
        slot_last[h] = i;
    }
    for (int g = 0; g < shared_slots; g++) {
        group_start[groups_found++] = members;
        for (int i = slot_last[shared_slot[g]]; i != -1; i = previous[i])
            member[members++] = first + i;
    }
    group_start[groups_found] = members;
    return groups_found;
}

// Each series' class from the class bit sets, -1 for a series of no class
// (it counts nowhere), in work->label.
const std::vector<int>& SeriesClasses(const WordIndex& index,
                                      const std::vector<uint64_t>& class_bits, int classes,
                                      MaskWork* work) {
    const size_t bw = static_cast<size_t>(index.bit_words);
    std::vector<int>& label = work->label;
    label.assign(index.series, -1);
    for (size_t c = 0; c < static_cast<size_t>(classes); c++) {
        for (size_t b = 0; b < bw; b++) {
            for (uint64_t bits = class_bits[c * bw + b]; bits != 0; bits &= bits - 1) {
                const size_t obj = b * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                if (obj < label.size()) label[obj] = static_cast<int>(c);
            }
        }
    }
    return label;
}

// ClassCollisions on series lists. A word alone in its round's group
// collided with its own series only, so only the rounds alone are counted
// for it, and its own class counts times those rounds added at the end. A
// shared group's union is made once (each series once, by a stamp per
// visit), its class counts go to each of its words, and the group's words
// are kept; a word's series that collided at least once are its own and
// those of the words of every group it shared, counted at the end (keeping
// the words, not the unions' series, keeps the memory to one entry per
// shared word and round).
void ListCollisions(const WordIndex& index, const std::vector<int>& masks,
                    const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                    CollisionCounts* counts) {
    const size_t nw = index.words.size();
    const size_t nc = static_cast<size_t>(classes);
    const int* start = index.series_start.data();
    const int* ids = index.series_ids.data();
    const std::vector<int>& label = SeriesClasses(index, class_bits, classes, work);
    std::vector<int>& own = work->own;
    own.assign(nw * nc, 0);
    for (size_t w = 0; w < nw; w++) {
        for (int k = start[w]; k < start[w + 1]; k++) {
            if (label[ids[k]] >= 0) own[w * nc + label[ids[k]]]++;
        }
    }
    counts->word.resize(nw);
    for (size_t w = 0; w < nw; w++)
        counts->word[w] = static_cast<int>(w);
    counts->rounds.assign(nw * nc, 0);
    work->stamp.assign(index.series, -1);
    work->union_start.clear();
    work->shared_word.clear();
    long long visit = 0;
    std::vector<long long> group_counts(nc);
    MaskBuckets(index, masks, work);
    const int* order = work->order.data();
    const size_t buckets = work->bucket_start.size() - 1;
    for (size_t bucket = 0; bucket < buckets; bucket++) {
        for (int mask_word : masks) {
            const int groups = BucketGroups(bucket, mask_word, work);
            for (int g = 0; g < groups; g++) {
                const int* members = work->shared.data() + work->shared_start[g];
                const int n = work->shared_start[g + 1] - work->shared_start[g];
                visit++;
                // Shared group u's words: shared_word[union_start[u] .. union_start[u + 1]).
                work->union_start.push_back(static_cast<int>(work->shared_word.size()));
                std::fill(group_counts.begin(), group_counts.end(), 0);
                for (int m = 0; m < n; m++) {
                    const int w = order[members[m]];
                    for (int k = start[w]; k < start[w + 1]; k++) {
                        const int obj = ids[k];
                        if (work->stamp[obj] == visit) continue;
                        work->stamp[obj] = visit;
                        if (label[obj] >= 0) group_counts[label[obj]]++;
                    }
                }
                for (int m = 0; m < n; m++) {
                    const int w = order[members[m]];
                    for (size_t c = 0; c < nc; c++)
                        counts->rounds[w * nc + c] += group_counts[c];
                    work->shared_word.push_back(w);
                    work->shared_rounds[members[m]]++;
                }
            }
        }
    }
    work->union_start.push_back(static_cast<int>(work->shared_word.size()));
    const long long all_rounds = static_cast<long long>(masks.size());
    auto add_alone = [&](size_t w, long long alone) {
        for (size_t c = 0; c < nc; c++)
            counts->rounds[w * nc + c] += alone * own[w * nc + c];
    };
    for (size_t i = 0; i < work->order.size(); i++)
        add_alone(static_cast<size_t>(order[i]), all_rounds - work->shared_rounds[i]);
    for (int w : work->single)
        add_alone(static_cast<size_t>(w), all_rounds);
    // The series that ever collided: a word's own (once there is a round),
    // and those of the words of the groups it shared.
    counts->collided.assign(own.begin(), own.end());
    if (masks.empty()) std::fill(counts->collided.begin(), counts->collided.end(), 0);
    std::vector<int>& share_start = work->share_start;
    share_start.assign(nw + 1, 0);
    for (int w : work->shared_word)
        share_start[w + 1]++;
    for (size_t w = 0; w < nw; w++)
        share_start[w + 1] += share_start[w];
    std::vector<int>& shares = work->shares;
    shares.resize(work->shared_word.size());
    std::vector<int>& next = work->cursor;
    next.assign(share_start.begin(), share_start.end() - 1);
    const int unions = static_cast<int>(work->union_start.size()) - 1;
    for (int u = 0; u < unions; u++) {
        for (int i = work->union_start[u]; i < work->union_start[u + 1]; i++)
            shares[next[work->shared_word[i]]++] = u;
    }
    // Each word met once a word (a word shares groups with the same words in
    // many rounds), by a stamp of its own.
    std::vector<long long>& met = work->met;
    met.assign(nw, -1);
    for (size_t w = 0; w < nw; w++) {
        if (share_start[w] == share_start[w + 1]) continue;
        visit++;
        for (int k = start[w]; k < start[w + 1]; k++)
            work->stamp[ids[k]] = visit;
        met[w] = visit;
        for (int i = share_start[w]; i < share_start[w + 1]; i++) {
            const int u = shares[i];
            for (int m = work->union_start[u]; m < work->union_start[u + 1]; m++) {
                const int other = work->shared_word[m];
                if (met[other] == visit) continue;
                met[other] = visit;
                for (int k = start[other]; k < start[other + 1]; k++) {
                    const int obj = ids[k];
                    if (work->stamp[obj] == visit) continue;
                    work->stamp[obj] = visit;
                    if (label[obj] >= 0) counts->collided[w * nc + label[obj]]++;
                }
            }
        }
    }
}

}  // namespace

bool UseMaskingKernel(SearchKernel kernel) {
    return kEqualMasksKernels.Use(kernel, &g_equal_masks);
}

void MaskRound(const WordIndex& index, int mask_word, MaskWork* work) {
    GroupRound(index, mask_word, work);
}

namespace {

// Adds amount to out[c] for every series of class c in a bit set (series of
// no class count nowhere). A set of one series (most words' own) takes its
// class without a branch on where the bit is; a set of a few series, one
// class lookup per series; otherwise a count of the set's bits per class.
// A walk over the bits costs a mispredicted branch or so and a few
// operations a series, a count per class one operation per class bit word:
// the walk is taken only while it is the cheaper of the two.
inline __attribute__((always_inline)) void AddClassCounts(const uint64_t* bits, size_t bw,
                                                          size_t nc, const uint64_t* class_bits,
                                                          const std::vector<int>& label,
                                                          long long amount, long long* out) {
    size_t held = 0;
    for (size_t b = 0; b < bw; b++)
        held += static_cast<size_t>(__builtin_popcountll(bits[b]));
    if (held == 1) {
        size_t obj = 0;
        for (size_t b = 0; b < bw; b++)
            obj += bits[b] != 0 ? b * 64 + static_cast<size_t>(__builtin_ctzll(bits[b])) : 0;
        if (obj < label.size() && label[obj] >= 0) out[label[obj]] += amount;
        return;
    }
    if (4 * held + 16 < nc * bw) {
        for (size_t b = 0; b < bw; b++) {
            for (uint64_t rest = bits[b]; rest != 0; rest &= rest - 1) {
                const size_t obj = b * 64 + static_cast<size_t>(__builtin_ctzll(rest));
                if (obj < label.size() && label[obj] >= 0) out[label[obj]] += amount;
            }
        }
        return;
    }
    for (size_t c = 0; c < nc; c++) {
        long long k = 0;
        for (size_t b = 0; b < bw; b++)
            k += __builtin_popcountll(bits[b] & class_bits[c * bw + b]);
        out[c] += amount * k;
    }
}

}  // namespace

// Compiled for the baseline processor and for one with popcnt and AVX2 (the
// integer work gains most); the loader picks the one the processor runs.
//
// On bit sets: a word alone in its round's group collided with its own
// series only, so its rounds alone times its own class counts are added at
// the end. A shared group's union is made once, its class counts go to each
// of its words, and each word keeps the union of all the series it ever
// collided with (its own from the first round on). The kept words' counts
// and unions are kept by bucket position, where a round's groups find them
// side by side, and go to their words at the end.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void ClassCollisions(
    const WordIndex& index, const std::vector<int>& masks, const std::vector<uint64_t>& class_bits,
    int classes, MaskWork* work, CollisionCounts* counts) {
    if (!index.dense) {
        ListCollisions(index, masks, class_bits, classes, work, counts);
        return;
    }
    const size_t nw = index.words.size();
    const size_t bw = static_cast<size_t>(index.bit_words);
    const size_t nc = static_cast<size_t>(classes);
    const uint64_t* cls = class_bits.data();
    const std::vector<int>& label = SeriesClasses(index, class_bits, classes, work);
    MaskBuckets(index, masks, work);
    const size_t kept = work->order.size();
    const int* order = work->order.data();
    // Each kept position's series, and the series it ever collided with.
    std::vector<uint64_t>& own = work->unions;
    std::vector<uint64_t>& ever = work->ever;
    own.resize(kept * bw);
    for (size_t i = 0; i < kept; i++) {
        for (size_t b = 0; b < bw; b++)
            own[i * bw + b] = index.objects[static_cast<size_t>(order[i]) * bw + b];
    }
    ever.assign(own.begin(), own.end());
    // Entries by position, then the single words; the shared rounds' counts
    // go straight to the kept words' entries.
    counts->word.assign(work->order.begin(), work->order.end());
    counts->word.insert(counts->word.end(), work->single.begin(), work->single.end());
    counts->rounds.assign(nw * nc, 0);
    counts->collided.assign(nw * nc, 0);
    long long* rounds = counts->rounds.data();
    work->group_bits.resize(bw);
    uint64_t* group = work->group_bits.data();
    work->group_class.resize(nc);
    long long* group_counts = work->group_class.data();
    const size_t buckets = work->bucket_start.size() - 1;
    for (size_t bucket = 0; bucket < buckets; bucket++) {
        for (int mask_word : masks) {
            const int groups = BucketGroups(bucket, mask_word, work);
            for (int g = 0; g < groups; g++) {
                const int* members = work->shared.data() + work->shared_start[g];
                const int n = work->shared_start[g + 1] - work->shared_start[g];
                for (size_t b = 0; b < bw; b++)
                    group[b] = own[static_cast<size_t>(members[0]) * bw + b];
                for (int m = 1; m < n; m++) {
                    for (size_t b = 0; b < bw; b++)
                        group[b] |= own[static_cast<size_t>(members[m]) * bw + b];
                }
                // The union's class counts, once for all its words.
                std::fill(group_counts, group_counts + nc, 0);
                AddClassCounts(group, bw, nc, cls, label, 1, group_counts);
                for (int m = 0; m < n; m++) {
                    const size_t i = static_cast<size_t>(members[m]);
                    work->shared_rounds[i]++;
                    for (size_t c = 0; c < nc; c++)
                        rounds[i * nc + c] += group_counts[c];
                    for (size_t b = 0; b < bw; b++)
                        ever[i * bw + b] |= group[b];
                }
            }
        }
    }
    // Each word's counts: its shared rounds' counts, its rounds alone times
    // its own series, and the series it ever collided with (none before a
    // first round).
    const long long all_rounds = static_cast<long long>(masks.size());
    const long long collided_once = masks.empty() ? 0 : 1;
    for (size_t i = 0; i < kept; i++) {
        AddClassCounts(&own[i * bw], bw, nc, cls, label, all_rounds - work->shared_rounds[i],
                       &counts->rounds[i * nc]);
        AddClassCounts(&ever[i * bw], bw, nc, cls, label, collided_once, &counts->collided[i * nc]);
    }
    for (size_t e = kept; e < nw; e++) {
        const uint64_t* objects = &index.objects[static_cast<size_t>(counts->word[e]) * bw];
        // Its own series, every round: the rounds are all_rounds times the
        // series collided (and none without a round).
        long long* word_collided = &counts->collided[e * nc];
        AddClassCounts(objects, bw, nc, cls, label, collided_once, word_collided);
        for (size_t c = 0; c < nc; c++)
            counts->rounds[e * nc + c] = all_rounds * word_collided[c];
    }
}

}  // namespace kestrane

void RandomProjection(int R, double percent_mask, int sax_len) {
    // The map's words in a flat index, their series as bit sets.
    int series = 0;
    for (const auto& entry : USAX_Map) {
        for (int obj : entry.second.obj_set)
            series = std::max(series, obj + 1);
    }
    kestrane::WordIndex index;
    index.Reset(series, USAX_Map.size(), false);  // bit sets, for MaskRound
    std::vector<USAX_elm_type*> elms;
    for (auto& entry : USAX_Map) {
        const int id = index.Enter(entry.first, 0, 0);
        for (int obj : entry.second.obj_set)
            index.Mark(id, obj);
        elms.push_back(&entry.second);
    }
    std::vector<int> masks;
    kestrane::DrawMasks(R, percent_mask, sax_len, &masks);
    kestrane::MaskWork work;
    const size_t bw = static_cast<size_t>(index.bit_words);
    for (int mask_word : masks) {
        kestrane::MaskRound(index, mask_word, &work);
        // Every object of a word's group collided with the word.
        for (size_t w = 0; w < elms.size(); w++) {
            const uint64_t* u = &work.unions[work.word_group[w] * bw];
            for (size_t b = 0; b < bw; b++) {
                for (uint64_t bits = u[b]; bits != 0; bits &= bits - 1)
                    elms[w]->obj_count[static_cast<int>(b * 64) + __builtin_ctzll(bits)]++;
            }
        }
    }
}

// ---- Scoring -------------------------------------------------------------------------

// Where the scan for the largest and smallest difference starts.
constexpr double kDiffScanStart = 100000000;

namespace kestrane {

namespace {

inline double Magnitude(double v) {
    return std::fabs(v);
}
inline long long Magnitude(long long v) {
    return v < 0 ? -v : v;
}

// The class-separation score of the differences diff(0), ..., diff(classes -
// 1) in T (double, or long long where every step is exact): the sum of their
// magnitudes less those of the largest and the smallest, plus their spread.
template <class T, class Diff>
inline T ScoreOfDifferences(int classes, Diff diff) {
    T sum = 0;
    T max_val = -static_cast<T>(kDiffScanStart);
    T min_val = static_cast<T>(kDiffScanStart);
    for (int i = 0; i < classes; i++) {
        const T d = diff(i);
        if (d > max_val) max_val = d;
        if (d < min_val) min_val = d;
        sum += Magnitude(d);
    }
    return (sum - Magnitude(max_val) - Magnitude(min_val)) + Magnitude(max_val - min_val);
}

}  // namespace

double ScoreOfClassCounts(const double* c_in, const double* c_out, int classes) {
    return ScoreOfDifferences<double>(classes, [&](int i) { return c_in[i] - c_out[i]; });
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) void ScoreWords(
    const WordIndex& index, const CollisionCounts& counts, int classes, int R,
    Score_List_type* scores) {
    // c_in of a class is the rounds its series collided with the word; c_out
    // is R less that for every series of the class that ever collided. All
    // are whole numbers below 2^53, so their sums are exact in any order.
    const size_t nw = index.words.size();
    const size_t nc = static_cast<size_t>(classes);
    scores->resize(nw);
    // Each difference c_in - c_out lies within 2 |R| times the node's series,
    // and the score's sums within (classes + 2) times that. Below 2^53 every
    // step of ScoreOfClassCounts is exact, so the same steps on integers give
    // the same score.
    const double reach =
        2.0 * std::fabs(static_cast<double>(R)) * index.series * (static_cast<double>(nc) + 2) * 2;
    if (reach < 9007199254740992.0) {
        const long long r = R;
        for (size_t w = 0; w < nw; w++) {
            const long long* in = &counts.rounds[w * nc];
            const long long* collided = &counts.collided[w * nc];
            const long long score = ScoreOfDifferences<long long>(
                classes, [&](int c) { return in[c] - (collided[c] * r - in[c]); });
            (*scores)[w] = Pair_score_type(index.words[counts.word[w]], static_cast<double>(score));
        }
        return;
    }
    std::vector<double> c_in(nc), c_out(nc);
    for (size_t w = 0; w < nw; w++) {
        for (size_t c = 0; c < nc; c++) {
            const long long collided = counts.collided[w * nc + c];
            const long long in = counts.rounds[w * nc + c];
            c_in[c] = static_cast<double>(in);
            c_out[c] = static_cast<double>(collided * R - in);
        }
        (*scores)[w] = Pair_score_type(index.words[counts.word[w]],
                                       ScoreOfClassCounts(c_in.data(), c_out.data(), classes));
    }
}

}  // namespace kestrane

double CalScoreFromObjCount(std::vector<double> c_in, std::vector<double> c_out) {
    return kestrane::ScoreOfClassCounts(c_in.data(), c_out.data(), num_class);
}

double CalScore(const USAX_elm_type& usax, int R) {
    std::vector<double> c_in(kestrane::ClassCount(), 0.0);
    std::vector<double> c_out(c_in.size(), 0.0);
    for (const auto& entry : usax.obj_count) {
        const int cid = Label[entry.first];
        c_in[cid] += entry.second;
        c_out[cid] += R - entry.second;
    }
    return CalScoreFromObjCount(std::move(c_in), std::move(c_out));
}

void ScoreAllSAX(int R) {
    Score_List.reserve(Score_List.size() + USAX_Map.size());
    for (const auto& entry : USAX_Map) {
        Score_List.push_back(Pair_score_type(entry.first, CalScore(entry.second, R)));
    }
}

int sortScore(const Pair_score_type& a, const Pair_score_type& b) {
    return a.second > b.second;
}

namespace kestrane {

bool ScoreListOrder(const Pair_score_type& a, const Pair_score_type& b) {
    if (sortScore(a, b)) return true;
    if (sortScore(b, a)) return false;
    return a.first < b.first;
}

long long SelectCandidates(Score_List_type* list, int top_k, bool whole_list) {
    const long long wanted = top_k < 0 ? -static_cast<long long>(top_k) : top_k;
    const long long n = std::min(wanted, static_cast<long long>(list->size()));
    // A positive top_k takes the best-scored words, a negative one the
    // lowest words, each in a total order, so that nothing depends on the
    // order in which the words were found.
    auto by_word = [](const Pair_score_type& a, const Pair_score_type& b) {
        return a.first < b.first;
    };
    auto last = whole_list ? list->end() : list->begin() + n;
    if (top_k > 0) {
        std::partial_sort(list->begin(), last, list->end(), ScoreListOrder);
    } else if (top_k < 0) {
        std::partial_sort(list->begin(), last, list->end(), by_word);
    }
    return n;
}

}  // namespace kestrane
