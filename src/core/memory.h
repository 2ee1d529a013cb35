// The memory budget of a run, and what the search takes of it: the budget
// from KESTRANE_MEMORY or a share of the memory the system reports
// available, and the bytes one length's search takes on a thread, so that a
// run uses as many threads as the budget holds and stops, before it
// searches, when not even one fits.
#ifndef KESTRANE_CORE_MEMORY_H
#define KESTRANE_CORE_MEMORY_H

#include <cstddef>
#include <string>
#include <vector>

namespace kestrane {

// No budget: the memory is not looked at.
constexpr size_t kNoMemoryBudget = static_cast<size_t>(-1);

// Reads a size: a whole number of bytes, or of K, M, G or T (1024, 1024^2,
// ...), with or without a B after them ("512M", "4G", "1500000000"); false
// for anything else, or 0.
bool ParseMemorySize(const std::string& text, size_t* bytes);

// The memory the system reports available to the process (MemAvailable, and
// the limit of its control group less what the group uses), kNoMemoryBudget
// when it reports neither.
size_t AvailableMemory();

// The budget of a run: KESTRANE_MEMORY when set (the memory setting error
// when it is not a size), else three quarters of the memory available.
size_t ChooseMemoryBudget();

// "1.2 GB", "350 MB": bytes for a message.
std::string MemoryText(size_t bytes);

// What one length's search takes on a thread at most, beyond the node's
// own tables: from the distinct words and the runs of equal words the word
// index holds (each at most the windows of the length over the node's
// series; with the windows for both, the most any data can take), the
// longest series, the node's series and classes, the masking rounds and the
// candidates measured.
size_t LengthSearchBytes(size_t words, size_t runs, size_t longest, size_t series, int classes,
                         int rounds, int top_k);

// The threads of want that budget holds when each takes each bytes beside
// fixed: from 0 (not even one) to want.
int ThreadsThatFit(size_t budget, size_t fixed, size_t each, int want);

// Throws the memory budget's error with its figures: about each bytes for
// one thread's work (what: "a length's search", "a tree"), beside fixed,
// and the budget.
[[noreturn]] void RaiseBudgetError(const char* what, size_t each, size_t fixed, size_t budget);

// The bytes series take in memory.
size_t SeriesBytes(const std::vector<std::vector<double>>& series);

}  // namespace kestrane

#endif
