// Random masking: the masks of a length drawn from the generator, and the
// rounds that group the words equal outside a mask and count, per word and
// class, how often the series of each class collided with it.
#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Kestrane.h"
#include "util/kernel_choice.h"

namespace kestrane {

SAX_word_type CreateMaskWord(int num_mask, int word_len) {
    unsigned a = 0;
    if (word_len <= 0) return 0;
    for (int i = 0; i < num_mask; i++) {
        int p = NextDraw() % word_len;
        a |= 1u << p;
    }
    return static_cast<SAX_word_type>(a);
}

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

// Calls visit(members, n) for every group of two or more words (their n
// bucket positions from members) of every round of every bucket, bucket by
// bucket, each bucket's rounds in mask order. It and its visits are compiled
// into the caller, so that they are built for the caller's processor target.
template <class Visit>
inline __attribute__((always_inline)) void ForEachSharedGroup(const std::vector<int>& masks,
                                                              MaskWork* work, Visit visit) {
    const size_t buckets = work->bucket_start.size() - 1;
    for (size_t bucket = 0; bucket < buckets; bucket++) {
        for (int mask_word : masks) {
            const int groups = BucketGroups(bucket, mask_word, work);
            for (int g = 0; g < groups; g++) {
                visit(work->shared.data() + work->shared_start[g],
                      work->shared_start[g + 1] - work->shared_start[g]);
            }
        }
    }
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
    ForEachSharedGroup(
        masks, work, [&](const int* members, int n) __attribute__((always_inline)) {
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
        });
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
    ForEachSharedGroup(
        masks, work, [&](const int* members, int n) __attribute__((always_inline)) {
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
        });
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
