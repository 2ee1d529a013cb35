// The word index of one length of a node: the SAX word of every window of
// every series, each distinct word once with its first window, the series
// that hold it and its runs of windows, on flat tables.
#ifndef KESTRANE_CORE_WORD_INDEX_H
#define KESTRANE_CORE_WORD_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/kernel_choice.h"

namespace kestrane {

class ThreadTeam;

typedef int SAX_word_type;  // 2 bits per symbol, first segment most significant

struct NodeView;

// The SAX word of a window from its segment sums and sizes, its mean and
// its deviation: each segment's symbol is the number of breakpoints at or
// below its normalised mean.
SAX_word_type CreateSAXWord(const double* sum_segment, const int* elm_segment, double mean,
                            double std, int sax_len);

// The SAX breakpoints of the four symbols.
constexpr double kSaxBreakpoints[3] = {-0.67, 0, 0.67};

// Ids 0, 1, ... for keys (never negative) in order of first appearance: open
// addressing over one flat array, kept from use to use.
class IdTable {
  public:
    // Empties the table for about keys keys.
    void Reset(size_t keys);
    // The id of key, a new one for a new key.
    int Id(int key) {
        const size_t mask = slots_.size() - 1;
        size_t h = Slot(key);
        while (slots_[h].key != -1 && slots_[h].key != key)
            h = (h + 1) & mask;
        if (slots_[h].key != -1) return slots_[h].id;
        slots_[h] = {key, count_++};
        // At most half full, so that a lookup stays a probe or two.
        if (2 * static_cast<size_t>(count_) > slots_.size()) Grow();
        return count_ - 1;
    }
    // The ids of keys[0 .. n - 1] into ids, as n calls of Id would give them.
    void Ids(const int* keys, size_t n, int* ids);
    // The id of key, -1 when it has none.
    int Find(int key) const;
    int count() const { return count_; }

  private:
    struct Entry {
        int key;  // -1 marks a free slot
        int id;
    };
    size_t Slot(int key) const {
        // The word's bits mixed before the top bits are taken: masked words
        // differ in few bits.
        uint64_t h = static_cast<uint32_t>(key);
        h ^= h >> 15;
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> (64 - bits_));
    }
    void Grow();
    std::vector<Entry> slots_;
    int bits_ = 4;
    int count_ = 0;
};

// The most 64-bit words of a bit set of series that a word index keeps per
// word; beyond it (nodes of more series) the series of a word are a list.
constexpr int kDenseBitWords = 4;

// The distinct SAX words of one length of the node, flat: word ids in order
// of first appearance, each word's first window (the candidate it stands
// for), the series that hold it, and every run of a word (a series' windows
// with that word one after another) in window order. The series of a word
// are a bit set (dense) while a bit set of the node's series takes at most
// kDenseBitWords words, else a list in ascending order: most words of a large
// node are held by one or two series.
struct WordIndex {
    int series = 0;     // series of the node
    int bit_words = 0;  // 64-bit words per bit set of series
    bool dense = true;
    std::vector<SAX_word_type> words;
    std::vector<int> first_obj, first_pos;
    std::vector<uint64_t> objects;  // dense: bit_words per word
    // Lists, after Finish: word w's series are series_ids[series_start[w]]
    // up to series_ids[series_start[w + 1]], each once, ascending.
    std::vector<int> series_start, series_ids;
    std::vector<int> mark_word, mark_obj;  // lists: the marks Finish reads
    std::vector<int> run_word, run_obj, run_pos;
    IdTable table;
    // Made on a team: the words in shards (by a hash of the word) instead of
    // table, shard s's local ids in shard_ids[s] in order of first
    // appearance, their ids in shard_global[s].
    std::vector<IdTable> shard_ids;
    std::vector<std::vector<int>> shard_global;
    std::vector<SAX_word_type> window_word;             // scratch: one series' words by window
    std::vector<double> window_moments, window_points;  // scratch
    std::vector<int> run_start;                         // scratch
    // Scratch of a team's build: a block of series' words and run starts by
    // window; its runs' words, shards, series, starts, ids in their shards
    // and whether new; each shard's pairs of its words and their series (on
    // lists, each pair once: a word's last series noted); and what each
    // member of the team takes for a series' windows.
    std::vector<SAX_word_type> block_word, block_key;
    std::vector<int> block_start, block_runs, block_first, block_obj, block_pos, block_local;
    std::vector<unsigned char> block_shard, block_new;
    struct ShardPairs {
        std::vector<int> last, word, obj, start;
    };
    std::vector<ShardPairs> shard_pairs;
    // Each shard's runs of a block (their places in it), words and ids in
    // the shard.
    struct ShardRuns {
        std::vector<int> run, key, local;
    };
    std::vector<ShardRuns> shard_runs;
    struct SeriesScratch {
        std::vector<double> sums, moments, points;
    };
    std::vector<SeriesScratch> member_scratch;

    // Empties the index for a node of series_count series; lists only when
    // allowed and the bit sets would be larger.
    void Reset(int series_count, size_t expected_words, bool allow_lists = true);
    // The id of word, entering it with its first window when it is new.
    int Enter(SAX_word_type word, int obj, int pos);
    // Marks series obj as holding word id.
    void Mark(int id, int obj) {
        if (dense) {
            objects[static_cast<size_t>(id) * bit_words + obj / 64] |= uint64_t{1} << (obj % 64);
        } else {
            mark_word.push_back(id);
            mark_obj.push_back(obj);
        }
    }
    // The runs of series obj in window order: run r of word[r] starts at
    // window pos[r]. Enters each new word with its first run and marks obj.
    void AddRuns(const SAX_word_type* word, const int* pos, int runs, int obj);
    // Makes the lists from the marks and runs (nothing to do for bit sets);
    // after the last AddRuns or Mark.
    void Finish();
    // Lets go of the runs and marks, which the search does not read once
    // the lists are made: a large node's are the index's largest tables.
    void ReleaseRuns();
    // The id of word, -1 when the index has none.
    int Find(SAX_word_type word) const;
    // Lets go of the scratch that a series of millions of points made
    // large, once the index is made.
    void ReleaseLargeScratch();
};

// The word index of one length of the node's series (NodeView::Search), in
// the arithmetic of CreateSAXList; sum_buffer is scratch. On a team of more
// than one member, the series' words are made side by side and the words
// entered by shards, each shard's on a member: the same words, ids, first
// windows and series, but no runs (the search does not read them).
void BuildWordIndex(const NodeView& node, int subseq_len, int sax_len, int w, WordIndex* index,
                    std::vector<double>* sum_buffer, const ThreadTeam* team = nullptr);

// The arithmetic of the word index's SAX words: every kernel gives the words
// of CreateSAXWord; UseSaxWordKernel (for tests) picks one, false when the
// processor lacks it (kSse2 has no kernel of its own here).
bool UseSaxWordKernel(SearchKernel kernel);
// The entries of the segment arrays SaxWord reads: sax_len rounded up to
// four lanes at most; those from sax_len on are read and their symbols
// dropped, so they may hold anything.
constexpr int kSaxWordRead = 16;
// CreateSAXWord with the segment sizes as doubles, by the kernel in use;
// sum_segment and elm_segment hold kSaxWordRead entries.
SAX_word_type SaxWord(const double* sum_segment, const double* elm_segment, double mean, double std,
                      int sax_len);

}  // namespace kestrane

#endif
