// Random masking: the masks of a length, drawn from the generator, and the
// rounds that group the words equal outside a mask, with the collision counts
// per word and class that the scores are made of.
#ifndef KESTRANE_CORE_MASKING_H
#define KESTRANE_CORE_MASKING_H

#include <cstdint>
#include <vector>

#include "core/word_index.h"
#include "util/kernel_choice.h"

namespace kestrane {

// A mask of num_mask positions of a word of word_len symbols, drawn from the
// generator (a position drawn twice is masked once).
SAX_word_type CreateMaskWord(int num_mask, int word_len);
// Positions masked per round: ceil(percent_mask * sax_len).
int MaskCount(double percent_mask, int sax_len);
// The R masks of one length, drawn as RandomProjection draws them.
void DrawMasks(int R, double percent_mask, int sax_len, std::vector<int>* masks);

// Scratch of the masking rounds: each word's group (masked word) and the
// union of the series of each group's words.
// ClassCollisions groups the words of a bucket of at most kCompareBucket
// words by comparing every masked form with every other, without a table.
constexpr int kCompareBucket = 64;

struct MaskWork {
    IdTable groups;
    std::vector<int> word_group;
    std::vector<int> masked;       // each word's masked form
    std::vector<uint64_t> unions;  // MaskRound's; ClassCollisions: kept words' series
    // ClassCollisions: the words in buckets that can share a group (order,
    // bucket_word, bucket_start; widest, the largest bucket; single, the
    // words alone in theirs), a
    // bucket's table of masked forms (each slot's form and last position;
    // each position's previous one of its group; the slots of two or more),
    // a round's groups of two or more, and on bit sets the series ever
    // collided by position; on lists also class ids and stamps of visits.
    std::vector<int> order, bucket_word, bucket_start, single;
    int widest = 0;
    std::vector<int> slot_key, slot_last, previous, shared_slot, shared, shared_start;
    uint64_t equal[kCompareBucket];
    std::vector<uint64_t> ever;
    std::vector<int> label, group_start, cursor;
    std::vector<int> stamp, met;
    std::vector<uint64_t> group_bits;  // bit sets: a shared group's union
    // The shared groups recorded: group u's kept positions are shared_pos
    // from union_start[u] up to union_start[u + 1]; each position's groups,
    // shares from share_start[i] up to share_start[i + 1].
    std::vector<int> union_start, shared_pos, share_start, shares;
    size_t shared_used = 0;  // of shared_pos, while the groups are recorded,
    size_t shared_most = 0;  // and the most it can hold (rounds x positions)
    // Few classes: the kept positions' rounds, by class; many: each shared
    // group's union's classes and their series, group u's from
    // group_class_start[u] up to group_class_start[u + 1].
    std::vector<long long> kept_rounds;
    std::vector<int> group_class_start, group_cls, group_cnt;
    std::vector<int> present;            // bit sets: the classes the node holds,
    std::vector<uint64_t> compact_bits;  // and their bit sets
    // One entry's counts by class while it is made, the classes touched, and
    // those met.
    std::vector<long long> row_rounds, row_collided;
    std::vector<uint64_t> touched;  // a bit set of classes
    std::vector<int> entry_cls;
    // Lists: the bit sets of the words held by many series (heavy_of[i]: the
    // position's, -1 for the others), and the series a word met, as a bit set.
    std::vector<int> pos_start, pos_ids;  // the kept words' series by position
    std::vector<int> heavy_of;
    std::vector<char> meets_heavy;  // the words that meet a heavy word
    std::vector<uint64_t> heavy_bits, met_bits;
    // The positions of a chunk of buckets, about: the buckets are searched a
    // chunk at a time, each chunk's record of shared groups made and gone
    // through on its own (a group never leaves its bucket), so that a record
    // takes room by the chunk, not by the length, and chunks go side by side
    // on a team. Tests set fewer, to make many chunks of small data.
    int chunk_positions = 1 << 15;
    // The tables of the other members of a team that counts the chunks of a
    // length side by side (the first member counts on these).
    std::vector<MaskWork> members;
};
// The comparison of masked forms in ClassCollisions: every kernel gives the
// same groups; UseMaskingKernel (for tests) picks one, false when the
// processor lacks it (kSse2 has no kernel of its own here).
bool UseMaskingKernel(SearchKernel kernel);
// One masking round over the index: the group of every word and the union
// of the series of each group's words.
void MaskRound(const WordIndex& index, int mask_word, MaskWork* work);

// Per word: per class, the rounds in which each series of the class collided
// with it, summed; and the series of the class that collided at least once.
// Entry e is the word word[e]'s; every word has one entry, in an order of
// ClassCollisions's choosing. An entry holds only the classes that collided
// with its word (ascending), so that the counts take room by what the words
// meet, not by the number of classes: entry e's are cls, rounds and collided
// from start[e] up to start[e + 1].
struct CollisionCounts {
    std::vector<int> word;
    std::vector<int> start = {0};
    std::vector<int> cls;
    std::vector<long long> rounds;
    std::vector<int> collided;

    size_t entries() const { return word.size(); }
    void Clear() {
        word.clear();
        start.assign(1, 0);
        cls.clear();
        rounds.clear();
        collided.clear();
    }
    // Adds class c to the entry being made; classes in ascending order.
    void AddClass(int c, long long class_rounds, int class_collided) {
        cls.push_back(c);
        rounds.push_back(class_rounds);
        collided.push_back(class_collided);
    }
    // Ends the entry being made, as word w's.
    void EndEntry(int w) {
        word.push_back(w);
        start.push_back(static_cast<int>(cls.size()));
    }
};
// The collision counts of the masking rounds; class_bits holds per class the
// bit set of its series, for the classes ids below classes (the labels the
// training set holds).
void ClassCollisions(const WordIndex& index, const std::vector<int>& masks,
                     const std::vector<uint64_t>& class_bits, int classes, MaskWork* work,
                     CollisionCounts* counts);
// Takes from the generator exactly the draws RandomProjection would take, for
// a length that no series of the node can hold.
void SkipMaskDraws(int R, double percent_mask, int sax_len);

}  // namespace kestrane

#endif
