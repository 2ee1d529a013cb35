// Random masking: the masks of a length drawn from the generator, and the
// rounds that group the words equal outside a mask and count, per word and
// class, how often the series of each class collided with it.
#include <algorithm>
#include <climits>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Kestrane.h"
#include "core/word_scores.h"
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
}

// Scratch of BucketGroups in work, for the widest bucket of layout.
void PrepareBucketScratch(const MaskWork& layout, MaskWork* work) {
    const size_t widest = static_cast<size_t>(layout.widest);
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

// One masking round on one bucket of MaskBuckets (k, of layout): the groups
// of two or more words in work->shared (their positions less base, group by
// group, group g from work->shared_start[g] up to work->shared_start[g + 1];
// the count is returned); the other positions are alone this round. A small
// bucket's groups are found by comparing its masked forms all with all, a
// larger one's in a small table of its own. Every round of a bucket is taken
// before the next bucket, so that the bucket's counts stay in the nearest
// cache.
int BucketGroups(const MaskWork& layout, size_t k, int base, int mask_word, MaskWork* work) {
    const int first = layout.bucket_start[k];
    const int n = layout.bucket_start[k + 1] - first;
    const int* words = layout.bucket_word.data() + first;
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
                    member[members++] = first - base + __builtin_ctzll(rest);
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
            member[members++] = first - base + i;
    }
    group_start[groups_found] = members;
    return groups_found;
}

// Calls visit(members, n) for every group of two or more words (their n
// bucket positions less base from members) of every round of the buckets
// from b0 up to b1, bucket by bucket, each bucket's rounds in mask order. It
// and its visits are compiled into the caller, so that they are built for
// the caller's processor target.
template <class Visit>
inline __attribute__((always_inline)) void ForEachSharedGroup(const MaskWork& layout, size_t b0,
                                                              size_t b1, int base,
                                                              const std::vector<int>& masks,
                                                              MaskWork* work, Visit visit) {
    for (size_t bucket = b0; bucket < b1; bucket++) {
        for (int mask_word : masks) {
            const int groups = BucketGroups(layout, bucket, base, mask_word, work);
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

// ---- Shared groups, and each word's counts from them ----------------------------------
//
// A word alone in its round's group collided with its own series only; a
// word in a shared group collided with the series of the group's union. So
// a word's rounds by class are its own series times the rounds it was alone,
// plus the class counts of the unions of the groups it shared; and the
// series that collided with it at least once are its own and those of the
// words of its shared groups. The traversal of the rounds records every
// shared group (its words, and its union's counts by class, only the classes
// it holds), and each word's counts are made from them at the end, word by
// word, in a row by class that only the classes it meets take room in.

// Starts the record of the shared groups of so many rounds over kept
// positions.
void BeginGroups(size_t rounds, size_t kept, MaskWork* work) {
    work->union_start.clear();
    work->shared_pos.clear();
    work->shared_used = 0;
    work->shared_most = rounds * kept;
    work->group_class_start.clear();
    work->group_cls.clear();
    work->group_cnt.clear();
}

// Calls take(c) for every class c of the touched set, in ascending order,
// and empties the set.
template <class Take>
inline __attribute__((always_inline)) void EachTouched(std::vector<uint64_t>* touched, Take take) {
    for (size_t b = 0; b < touched->size(); b++) {
        for (uint64_t bits = (*touched)[b]; bits != 0; bits &= bits - 1)
            take(static_cast<int>(b * 64) + __builtin_ctzll(bits));
        (*touched)[b] = 0;
    }
}

// The most classes whose rounds the collision counts add up by bucket
// position as the groups come (a few counts a position); with more, each
// shared group's counts by class are recorded and each word's made from
// them at the end, so that only the classes a word meets take room.
constexpr size_t kRoundsByPosition = 16;

// Records a shared group (its n bucket positions from members) and the
// classes of its union (in the touched set, with their counts in row, which
// it clears): recorded with the group, or, by_position, added to the rounds
// of its positions (nc classes a position).
inline __attribute__((always_inline)) void RecordGroup(const int* members, int n,
                                                       std::vector<long long>* row,
                                                       bool by_position, size_t nc,
                                                       MaskWork* work) {
    // The positions go to the end of shared_pos, grown by doubling and cut
    // to its length by EndGroups, so that a group costs no call to grow it.
    const size_t at = work->shared_used;
    work->union_start.push_back(static_cast<int>(at));
    work->group_class_start.push_back(static_cast<int>(work->group_cls.size()));
    work->shared_used += static_cast<size_t>(n);
    if (work->shared_used > work->shared_pos.size()) {
        // Never past its bound: every position is in one group a round.
        work->shared_pos.resize(
            std::max(std::min(2 * work->shared_pos.size(), work->shared_most), work->shared_used));
    }
    std::copy(members, members + n, work->shared_pos.data() + at);
    if (by_position) {
        long long* rounds = work->kept_rounds.data();
        for (int m = 0; m < n; m++) {
            const size_t i = static_cast<size_t>(members[m]);
            for (size_t c = 0; c < nc; c++)
                rounds[i * nc + c] += (*row)[c];
        }
        std::fill(row->begin(), row->end(), 0);
        return;
    }
    EachTouched(&work->touched, [&](int c) {
        work->group_cls.push_back(c);
        work->group_cnt.push_back(static_cast<int>((*row)[c]));
        (*row)[c] = 0;
    });
}

// Adds to the row of rounds what the shared groups gave position i: its
// rounds, or the counts of the unions of its groups.
inline void AddSharedRounds(size_t i, bool by_position, size_t nc, MaskWork* work) {
    if (by_position) {
        const long long* rounds = &work->kept_rounds[i * nc];
        for (size_t c = 0; c < nc; c++)
            work->row_rounds[c] += rounds[c];
        return;
    }
    for (int k = work->share_start[i]; k < work->share_start[i + 1]; k++) {
        const int u = work->shares[k];
        for (int g = work->group_class_start[u]; g < work->group_class_start[u + 1]; g++)
            work->row_rounds[work->group_cls[g]] += work->group_cnt[g];
    }
}

// Ends the record: each kept position's shared groups, shares from
// share_start[i] up to share_start[i + 1], by a counting sort on the position.
void EndGroups(size_t kept, MaskWork* work) {
    work->shared_pos.resize(work->shared_used);
    work->union_start.push_back(static_cast<int>(work->shared_pos.size()));
    work->group_class_start.push_back(static_cast<int>(work->group_cls.size()));
    std::vector<int>& share_start = work->share_start;
    share_start.assign(kept + 1, 0);
    for (int i : work->shared_pos)
        share_start[i + 1]++;
    for (size_t i = 0; i < kept; i++)
        share_start[i + 1] += share_start[i];
    std::vector<int>& shares = work->shares;
    shares.resize(work->shared_pos.size());
    std::vector<int>& next = work->cursor;
    next.assign(share_start.begin(), share_start.end() - 1);
    const int unions = static_cast<int>(work->union_start.size()) - 1;
    for (int u = 0; u < unions; u++) {
        for (int k = work->union_start[u]; k < work->union_start[u + 1]; k++)
            shares[next[work->shared_pos[k]]++] = u;
    }
}

// The rounds the word at kept position i was alone in, of all_rounds.
inline long long RoundsAlone(size_t i, long long all_rounds, const MaskWork& work) {
    return all_rounds - (work.share_start[i + 1] - work.share_start[i]);
}

// Adds amount to class c of row, noting c in the touched set (none: the
// rows are gone through whole, for few classes).
inline void Touch(std::vector<long long>* row, std::vector<uint64_t>* touched, int c,
                  long long amount) {
    if (touched != nullptr) (*touched)[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
    (*row)[c] += amount;
}

// Hands word w's counts to emit as emit(w, n, at): the n classes it met, in
// ascending order, read by at(k, &class, &rounds, &collided), the class as
// class_of[c] of the rows' class c (c itself with class_of null); then
// clears the rows: the classes of the touched set, or, with touched null,
// every class of the rows.
template <class Emit>
inline __attribute__((always_inline)) void EmitWord(int w, const int* class_of,
                                                    std::vector<uint64_t>* touched, MaskWork* work,
                                                    Emit& emit) {
    int* met = work->entry_cls.data();
    long long* rounds = work->row_rounds.data();
    long long* collided = work->row_collided.data();
    int n = 0;
    if (touched != nullptr) {
        EachTouched(touched, [&](int c) {
            if (collided[c] > 0) met[n++] = c;
        });
    } else {
        const int nc = static_cast<int>(work->row_rounds.size());
        for (int c = 0; c < nc; c++) {
            if (collided[c] > 0) met[n++] = c;
        }
    }
    emit(
        w, n,
        [&](int k, int* cls, long long* class_rounds, long long* class_collided)
            __attribute__((always_inline)) {
                const int c = met[k];
                *cls = class_of != nullptr ? class_of[c] : c;
                *class_rounds = rounds[c];
                *class_collided = collided[c];
            });
    // Rows by class left as they were: zero but where classes were met or
    // touched (every class with a round has a series collided).
    if (touched != nullptr) {
        for (int k = 0; k < n; k++) {
            rounds[met[k]] = 0;
            collided[met[k]] = 0;
        }
    } else {
        std::fill(work->row_rounds.begin(), work->row_rounds.end(), 0);
        std::fill(work->row_collided.begin(), work->row_collided.end(), 0);
    }
}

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

// Empties work's rows by class for nc classes: the rounds and series met of
// the entry being made, the classes touched, those met.
void PrepareRows(size_t nc, MaskWork* work) {
    work->row_rounds.assign(nc, 0);
    work->row_collided.assign(nc, 0);
    work->touched.assign((nc + 63) / 64, 0);
    work->entry_cls.resize(nc);
}

// The positions of the buckets from b0 up to b1 of layout: the first, how
// many, their words.
struct ChunkSpan {
    int base = 0;
    size_t kept = 0;
    const int* order = nullptr;
};

// The span of a chunk, with work's rows for nc classes and its scratch of
// BucketGroups made ready.
ChunkSpan BeginChunk(const MaskWork& layout, size_t b0, size_t b1, size_t nc, MaskWork* work) {
    ChunkSpan span;
    span.base = layout.bucket_start[b0];
    span.kept = static_cast<size_t>(layout.bucket_start[b1] - span.base);
    span.order = layout.order.data() + span.base;
    PrepareRows(nc, work);
    PrepareBucketScratch(layout, work);
    return span;
}

// The counts on series lists of the buckets from b0 up to b1 of layout: a
// shared group's union is made once (each series once, by a stamp per
// visit); a word's series that collided at least once are counted at the
// end, each word it met once, by a stamp of its own (keeping the words of the
// groups, not the unions' series, keeps the memory to one entry per shared
// word and round). work holds the chunk's own tables (it may be layout).
template <bool kByPosition, class Emit>
inline __attribute__((always_inline)) void ListChunk(const WordIndex& index,
                                                     const std::vector<int>& masks,
                                                     const std::vector<uint64_t>& class_bits,
                                                     int classes, const MaskWork& layout, size_t b0,
                                                     size_t b1, MaskWork* work, Emit& emit) {
    const size_t nc = static_cast<size_t>(classes);
    const int* start = index.series_start.data();
    const int* ids = index.series_ids.data();
    const std::vector<int>& label = layout.label;
    const ChunkSpan span = BeginChunk(layout, b0, b1, nc, work);
    const size_t kept = span.kept;
    const int* order = span.order;
    work->stamp.assign(index.series, -1);
    // Stamps of visits, each a number of its own: 32 bits, half the memory
    // traffic of 64, started again from 0 at a word or group boundary before
    // they would pass the largest int.
    int visit = 0;
    std::vector<int>& met = work->met;
    met.assign(kept, -1);
    auto fresh = [&]() __attribute__((always_inline)) {
        if (visit < INT_MAX - 4) return;
        std::fill(work->stamp.begin(), work->stamp.end(), -1);
        std::fill(met.begin(), met.end(), -1);
        visit = 0;
    };
    constexpr bool by_position = kByPosition;
    work->kept_rounds.assign(by_position ? kept * nc : 0, 0);
    // With few classes the rows are gone through whole; with many, the
    // classes touched are noted.
    std::vector<uint64_t>* touched = by_position ? nullptr : &work->touched;
    BeginGroups(masks.size(), kept, work);
    ForEachSharedGroup(
        layout, b0, b1, span.base, masks,
        work, [&](const int* members, int n) __attribute__((always_inline)) {
            fresh();
            visit++;
            for (int m = 0; m < n; m++) {
                const int w = order[members[m]];
                for (int k = start[w]; k < start[w + 1]; k++) {
                    const int obj = ids[k];
                    if (work->stamp[obj] == visit) continue;
                    work->stamp[obj] = visit;
                    if (label[obj] >= 0) Touch(&work->row_rounds, touched, label[obj], 1);
                }
            }
            RecordGroup(members, n, &work->row_rounds, by_position, nc, work);
        });
    EndGroups(kept, work);
    // The kept words' series by position, where a bucket's words lie side by
    // side, as their groups go through them.
    std::vector<int>& pos_start = work->pos_start;
    std::vector<int>& pos_ids = work->pos_ids;
    pos_start.resize(kept + 1);
    pos_ids.clear();
    for (size_t i = 0; i < kept; i++) {
        const int w = order[i];
        pos_start[i] = static_cast<int>(pos_ids.size());
        pos_ids.insert(pos_ids.end(), ids + start[w], ids + start[w + 1]);
    }
    pos_start[kept] = static_cast<int>(pos_ids.size());
    const int* first = pos_start.data();
    const int* held = pos_ids.data();
    // The series of a word held by many (a heavy word) as a bit set: a word
    // that met it takes them by a union of bit sets instead of one stamp a
    // series, so that a word met by many costs its bit set, not its series,
    // for every word it met.
    const size_t bw = (static_cast<size_t>(index.series) + 63) / 64;
    const int heavy_from = static_cast<int>(std::max<size_t>(64, 2 * bw));
    std::vector<int>& heavy_of = work->heavy_of;
    std::vector<uint64_t>& heavy_bits = work->heavy_bits;
    heavy_of.assign(kept, -1);
    heavy_bits.clear();
    for (size_t i = 0; i < kept; i++) {
        if (first[i + 1] - first[i] < heavy_from ||
            work->share_start[i] == work->share_start[i + 1])
            continue;
        heavy_of[i] = static_cast<int>(heavy_bits.size() / bw);
        heavy_bits.resize(heavy_bits.size() + bw, 0);
        uint64_t* bits = &heavy_bits[heavy_bits.size() - bw];
        for (int k = first[i]; k < first[i + 1]; k++)
            bits[held[k] / 64] |= uint64_t{1} << (held[k] % 64);
    }
    // The positions that meet a heavy word (other than their own) in a
    // shared group, so that each knows before it goes through its groups.
    std::vector<char>& meets_heavy = work->meets_heavy;
    meets_heavy.assign(kept, 0);
    if (!heavy_bits.empty()) {
        const int unions = static_cast<int>(work->union_start.size()) - 1;
        for (int u = 0; u < unions; u++) {
            int heavy = 0;
            for (int m = work->union_start[u]; m < work->union_start[u + 1]; m++)
                heavy += heavy_of[work->shared_pos[m]] >= 0;
            if (heavy == 0) continue;
            for (int m = work->union_start[u]; m < work->union_start[u + 1]; m++) {
                const int i = work->shared_pos[m];
                if (heavy > (heavy_of[i] >= 0 ? 1 : 0)) meets_heavy[i] = 1;
            }
        }
    }
    std::vector<uint64_t>& met_bits = work->met_bits;
    met_bits.assign(bw, 0);
    auto set_series = [&](size_t i) __attribute__((always_inline)) {
        for (int k = first[i]; k < first[i + 1]; k++)
            met_bits[held[k] / 64] |= uint64_t{1} << (held[k] % 64);
    };
    const long long all_rounds = static_cast<long long>(masks.size());
    // Calls take(other) for every position of position i's shared groups but
    // i, each once, by a stamp of its own.
    auto each_met = [&](size_t i, auto take) __attribute__((always_inline)) {
        visit++;
        met[i] = visit;
        for (int k = work->share_start[i]; k < work->share_start[i + 1]; k++) {
            const int u = work->shares[k];
            for (int m = work->union_start[u]; m < work->union_start[u + 1]; m++) {
                const int other = work->shared_pos[m];
                if (met[other] == visit) continue;
                met[other] = visit;
                take(other);
            }
        }
    };
    // Entries by position.
    for (size_t i = 0; i < kept; i++) {
        if (!masks.empty()) {  // without a round nothing collided
            fresh();
            const long long alone = RoundsAlone(i, all_rounds, *work);
            for (int k = first[i]; k < first[i + 1]; k++) {
                if (label[held[k]] >= 0) work->row_rounds[label[held[k]]] += alone;
            }
            AddSharedRounds(i, by_position, nc, work);
            if (!meets_heavy[i]) {
                // Every series once, by a stamp.
                visit++;
                const int own_visit = visit;
                for (int k = first[i]; k < first[i + 1]; k++) {
                    const int obj = held[k];
                    work->stamp[obj] = own_visit;
                    if (label[obj] >= 0) Touch(&work->row_collided, touched, label[obj], 1);
                }
                each_met(
                    i, [&](int other) __attribute__((always_inline)) {
                        for (int k = first[other]; k < first[other + 1]; k++) {
                            const int obj = held[k];
                            if (work->stamp[obj] == own_visit) continue;
                            work->stamp[obj] = own_visit;
                            if (label[obj] >= 0) Touch(&work->row_collided, touched, label[obj], 1);
                        }
                    });
            } else {
                // The union as a bit set, counted by class.
                std::fill(met_bits.begin(), met_bits.end(), 0);
                set_series(i);
                each_met(
                    i, [&](int other) __attribute__((always_inline)) {
                        if (heavy_of[other] < 0) {
                            set_series(static_cast<size_t>(other));
                            return;
                        }
                        const uint64_t* bits =
                            &heavy_bits[static_cast<size_t>(heavy_of[other]) * bw];
                        for (size_t b = 0; b < bw; b++)
                            met_bits[b] |= bits[b];
                    });
                for (size_t c = 0; c < nc; c++) {
                    long long k = 0;
                    for (size_t b = 0; b < bw; b++)
                        k += __builtin_popcountll(met_bits[b] & class_bits[c * bw + b]);
                    if (k > 0) Touch(&work->row_collided, touched, static_cast<int>(c), k);
                }
            }
        }
        EmitWord(order[i], nullptr, touched, work, emit);
    }
}

// The entries of the single words of layout from lo up to hi, on series
// lists: their own series are all that collided with them, in every round.
template <bool kByPosition, class Emit>
inline __attribute__((always_inline)) void ListSingles(const WordIndex& index,
                                                       const std::vector<int>& masks, int classes,
                                                       const MaskWork& layout, size_t lo, size_t hi,
                                                       MaskWork* work, Emit& emit) {
    const int* start = index.series_start.data();
    const int* ids = index.series_ids.data();
    const std::vector<int>& label = layout.label;
    PrepareRows(static_cast<size_t>(classes), work);
    std::vector<uint64_t>* touched = kByPosition ? nullptr : &work->touched;
    const long long all_rounds = static_cast<long long>(masks.size());
    for (size_t s = lo; s < hi; s++) {
        const int w = layout.single[s];
        if (!masks.empty()) {
            for (int k = start[w]; k < start[w + 1]; k++) {
                const int c = label[ids[k]];
                if (c < 0) continue;
                Touch(&work->row_collided, touched, c, 1);
                work->row_rounds[c] += all_rounds;
            }
        }
        EmitWord(w, nullptr, touched, work, emit);
    }
}

// The counts on bit sets of the buckets from b0 up to b1 of layout: a shared
// group's union is made once, its class counts recorded for its words, and
// each word keeps the union of all the series it ever collided with (its own
// from the first round on), by bucket position, where a round's groups find
// them side by side. The rows' classes 0, 1, ... are the classes the node's
// series hold (layout.present), so that a node of few series counts few
// classes, whatever their ids. work holds the chunk's own tables (it may be
// layout).
template <class Emit>
inline __attribute__((always_inline)) void BitSetChunk(const WordIndex& index,
                                                       const std::vector<int>& masks,
                                                       const MaskWork& layout, size_t b0, size_t b1,
                                                       MaskWork* work, Emit& emit) {
    const size_t bw = static_cast<size_t>(index.bit_words);
    const size_t nc = layout.present.size();
    const uint64_t* cls = layout.compact_bits.data();
    const std::vector<int>& label = layout.label;
    const ChunkSpan span = BeginChunk(layout, b0, b1, nc, work);
    const size_t kept = span.kept;
    const int* order = span.order;
    // Each kept position's series, and the series it ever collided with.
    std::vector<uint64_t>& own = work->unions;
    std::vector<uint64_t>& ever = work->ever;
    own.resize(kept * bw);
    for (size_t i = 0; i < kept; i++) {
        for (size_t b = 0; b < bw; b++)
            own[i * bw + b] = index.objects[static_cast<size_t>(order[i]) * bw + b];
    }
    ever.assign(own.begin(), own.end());
    work->group_bits.resize(bw);
    uint64_t* group = work->group_bits.data();
    const bool by_position = nc <= kRoundsByPosition;
    work->kept_rounds.assign(by_position ? kept * nc : 0, 0);
    BeginGroups(masks.size(), kept, work);
    ForEachSharedGroup(
        layout, b0, b1, span.base, masks,
        work, [&](const int* members, int n) __attribute__((always_inline)) {
            for (size_t b = 0; b < bw; b++)
                group[b] = own[static_cast<size_t>(members[0]) * bw + b];
            for (int m = 1; m < n; m++) {
                for (size_t b = 0; b < bw; b++)
                    group[b] |= own[static_cast<size_t>(members[m]) * bw + b];
            }
            for (int m = 0; m < n; m++) {
                const size_t i = static_cast<size_t>(members[m]);
                for (size_t b = 0; b < bw; b++)
                    ever[i * bw + b] |= group[b];
            }
            // The union's class counts, once for all
            // its words.
            AddClassCounts(group, bw, nc, cls, label, 1, work->row_rounds.data());
            for (size_t c = 0; c < nc; c++) {
                if (work->row_rounds[c] != 0) work->touched[c / 64] |= uint64_t{1} << (c % 64);
            }
            RecordGroup(members, n, &work->row_rounds, by_position, nc, work);
        });
    EndGroups(kept, work);
    // Entries by position (none collided before a first round).
    const long long all_rounds = static_cast<long long>(masks.size());
    const long long collided_once = masks.empty() ? 0 : 1;
    for (size_t i = 0; i < kept; i++) {
        AddClassCounts(&own[i * bw], bw, nc, cls, label, RoundsAlone(i, all_rounds, *work),
                       work->row_rounds.data());
        AddSharedRounds(i, by_position, nc, work);
        AddClassCounts(&ever[i * bw], bw, nc, cls, label, collided_once, work->row_collided.data());
        EmitWord(order[i], layout.present.data(), nullptr, work, emit);
    }
}

// The entries of the single words of layout from lo up to hi, on bit sets:
// their own series, every round (the rounds are all the rounds times the
// series collided, and none without a round).
template <class Emit>
inline __attribute__((always_inline)) void BitSetSingles(const WordIndex& index,
                                                         const std::vector<int>& masks,
                                                         const MaskWork& layout, size_t lo,
                                                         size_t hi, MaskWork* work, Emit& emit) {
    const size_t bw = static_cast<size_t>(index.bit_words);
    const size_t nc = layout.present.size();
    PrepareRows(nc, work);
    const long long all_rounds = static_cast<long long>(masks.size());
    const long long collided_once = masks.empty() ? 0 : 1;
    for (size_t s = lo; s < hi; s++) {
        const int w = layout.single[s];
        const uint64_t* objects = &index.objects[static_cast<size_t>(w) * bw];
        AddClassCounts(objects, bw, nc, layout.compact_bits.data(), layout.label, collided_once,
                       work->row_collided.data());
        for (size_t c = 0; c < nc; c++)
            work->row_rounds[c] = all_rounds * work->row_collided[c];
        EmitWord(w, layout.present.data(), nullptr, work, emit);
    }
}

// The collision counts of one length, laid out for chunks: the classes, the
// buckets of the words, and the items the counts are made by (chunks of
// buckets, then pieces of the single words), each independent of the
// others, so that items taken in order give the entries in order.
struct CollisionJob {
    const WordIndex* index = nullptr;
    const std::vector<int>* masks = nullptr;
    const std::vector<uint64_t>* class_bits = nullptr;
    int classes = 0;
    const MaskWork* layout = nullptr;
    std::vector<size_t> chunk_bucket;  // chunk c: buckets from chunk_bucket[c] up to [c + 1]
    size_t chunks = 0, singles = 0;    // items of each
    size_t piece = 1;                  // single words an item
    size_t items() const { return chunks + singles; }
};

// Lays out the job of the masking rounds on work: the classes the rows
// count, the words' buckets, the chunks and pieces.
void PrepareCollisions(const WordIndex& index, const std::vector<int>& masks,
                       const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                       CollisionJob* job) {
    job->index = &index;
    job->masks = &masks;
    job->class_bits = &class_bits;
    job->classes = classes;
    job->layout = work;
    if (index.dense) {
        // The classes the node's series hold, in ascending order, take the
        // rows' classes 0, 1, ....
        const size_t bw = static_cast<size_t>(index.bit_words);
        work->present.clear();
        work->compact_bits.clear();
        for (int c = 0; c < classes; c++) {
            const uint64_t* bits = &class_bits[static_cast<size_t>(c) * bw];
            if (std::none_of(bits, bits + bw, [](uint64_t b) { return b != 0; })) continue;
            work->present.push_back(c);
            work->compact_bits.insert(work->compact_bits.end(), bits, bits + bw);
        }
        SeriesClasses(index, work->compact_bits, static_cast<int>(work->present.size()), work);
    } else {
        SeriesClasses(index, class_bits, classes, work);
    }
    MaskBuckets(index, masks, work);
    job->chunk_bucket.assign(1, 0);
    const size_t buckets = work->bucket_start.size() - 1;
    int from = 0;
    for (size_t k = 0; k < buckets; k++) {
        if (work->bucket_start[k + 1] - from >= work->chunk_positions || k + 1 == buckets) {
            job->chunk_bucket.push_back(k + 1);
            from = work->bucket_start[k + 1];
        }
    }
    job->chunks = job->chunk_bucket.size() - 1;
    job->piece = static_cast<size_t>(std::max(work->chunk_positions, 1));
    job->singles = (work->single.size() + job->piece - 1) / job->piece;
}

// The entries of item of job, on work's tables (member 0's may be the
// layout's), handed to emit.
template <class Emit>
inline __attribute__((always_inline)) void CollideItem(const CollisionJob& job, size_t item,
                                                       MaskWork* work, Emit& emit) {
    const WordIndex& index = *job.index;
    const std::vector<int>& masks = *job.masks;
    const MaskWork& layout = *job.layout;
    const bool by_position = static_cast<size_t>(job.classes) <= kRoundsByPosition;
    if (item < job.chunks) {
        const size_t b0 = job.chunk_bucket[item], b1 = job.chunk_bucket[item + 1];
        if (index.dense) {
            BitSetChunk(index, masks, layout, b0, b1, work, emit);
        } else if (by_position) {
            ListChunk<true>(index, masks, *job.class_bits, job.classes, layout, b0, b1, work, emit);
        } else {
            ListChunk<false>(index, masks, *job.class_bits, job.classes, layout, b0, b1, work,
                             emit);
        }
        return;
    }
    const size_t lo = (item - job.chunks) * job.piece;
    const size_t hi = std::min(layout.single.size(), lo + job.piece);
    if (index.dense) {
        BitSetSingles(index, masks, layout, lo, hi, work, emit);
    } else if (by_position) {
        ListSingles<true>(index, masks, job.classes, layout, lo, hi, work, emit);
    } else {
        ListSingles<false>(index, masks, job.classes, layout, lo, hi, work, emit);
    }
}

// The tables member takes its items' entries on: the layout's own for the
// first member, one of the layout's members' for the others.
MaskWork* MemberWork(MaskWork* work, int member) {
    if (member == 0) return work;
    return &work->members[static_cast<size_t>(member) - 1];
}

// Both item functions are compiled for the baseline processor and for one
// with popcnt and AVX2 (the integer work gains most); the loader picks the
// one the processor runs.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void AppendItem(
    const CollisionJob& job, size_t item, MaskWork* work, CollisionCounts* counts) {
    auto append = [counts](int w, int n, auto at) {
        for (int k = 0; k < n; k++) {
            int cls = 0;
            long long rounds = 0, collided = 0;
            at(k, &cls, &rounds, &collided);
            counts->AddClass(cls, rounds, static_cast<int>(collided));
        }
        counts->EndEntry(w);
    };
    CollideItem(job, item, work, append);
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) void ScoreItem(
    const CollisionJob& job, size_t item, MaskWork* work, int classes, int R, bool whole,
    CandidateChoice* choice) {
    const WordIndex& index = *job.index;
    auto score = [&](int w, int n, auto at) __attribute__((always_inline)) {
        choice->Offer(Pair_score_type(
            index.words[w],
            ScoreOfWordCounts(n, classes, R, whole, [&](int k, long long* in, long long* met) {
                int cls = 0;
                at(k, &cls, in, met);
            })));
    };
    CollideItem(job, item, work, score);
}

}  // namespace

bool UseMaskingKernel(SearchKernel kernel) {
    return kEqualMasksKernels.Use(kernel, &g_equal_masks);
}

void MaskRound(const WordIndex& index, int mask_word, MaskWork* work) {
    GroupRound(index, mask_word, work);
}

void ClassCollisions(const WordIndex& index, const std::vector<int>& masks,
                     const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                     CollisionCounts* counts) {
    counts->Clear();
    CollisionJob job;
    PrepareCollisions(index, masks, class_bits, classes, work, &job);
    for (size_t item = 0; item < job.items(); item++)
        AppendItem(job, item, work, counts);
}

void ScoreCollisions(const WordIndex& index, const std::vector<int>& masks,
                     const std::vector<uint64_t>& class_bits, int labels, int classes, int R,
                     int top_k, MaskWork* work, Score_List_type* chosen, const ThreadTeam* team) {
    const bool whole = WholeNumberScores(index.series, classes, R);
    CollisionJob job;
    PrepareCollisions(index, masks, class_bits, labels, work, &job);
    const int members =
        team == nullptr ? 1
                        : static_cast<int>(std::min<size_t>(static_cast<size_t>(team->members()),
                                                            std::max<size_t>(job.items(), 1)));
    if (members <= 1) {
        CandidateChoice choice(top_k, chosen);
        for (size_t item = 0; item < job.items(); item++)
            ScoreItem(job, item, work, classes, R, whole, &choice);
        choice.Finish();
        return;
    }
    // Each member chooses among the words of its items; the words chosen are
    // those the members chose that a choice among all the words would take,
    // the same whoever took which item, as the choice's order is total.
    if (work->members.size() < static_cast<size_t>(members) - 1)
        work->members.resize(static_cast<size_t>(members) - 1);
    std::vector<Score_List_type> lists(static_cast<size_t>(members));
    std::vector<CandidateChoice> choices;
    choices.reserve(lists.size());
    for (Score_List_type& list : lists)
        choices.emplace_back(top_k, &list);
    team->ForEach(job.items(), [&](size_t item, int member) {
        ScoreItem(job, item, MemberWork(work, member), classes, R, whole,
                  &choices[static_cast<size_t>(member)]);
    });
    CandidateChoice choice(top_k, chosen);
    for (const Score_List_type& list : lists) {
        for (const Pair_score_type& word : list)
            choice.Offer(word);
    }
    choice.Finish();
}

}  // namespace kestrane
