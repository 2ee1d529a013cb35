// The memory budget and the search's share of it.
#include "core/memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/trainer.h"
#include "util/errors.h"

namespace kestrane {

bool ParseMemorySize(const std::string& text, size_t* bytes) {
    size_t i = 0, value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const size_t digit = static_cast<size_t>(text[i] - '0');
        if (value > (kNoMemoryBudget - digit) / 10) return false;
        value = value * 10 + digit;
        i++;
    }
    if (i == 0) return false;
    int shifts = 0;
    if (i < text.size()) {
        const std::string units = "KMGT";
        const size_t unit = units.find(static_cast<char>(text[i] & ~0x20));
        if (unit != std::string::npos) {
            shifts = static_cast<int>(unit) + 1;
            i++;
        }
    }
    if (i < text.size() && (text[i] == 'B' || text[i] == 'b')) i++;
    if (i != text.size()) return false;
    for (int s = 0; s < shifts; s++) {
        if (value > (kNoMemoryBudget >> 10)) return false;
        value <<= 10;
    }
    if (value == 0) return false;
    *bytes = value;
    return true;
}

namespace {

// A number read from the first line of a file, false when there is none.
bool NumberInFile(const char* path, size_t* value) {
    std::ifstream in(path);
    unsigned long long v = 0;
    if (!(in >> v)) return false;
    *value = static_cast<size_t>(v);
    return true;
}

}  // namespace

size_t AvailableMemory() {
    size_t available = kNoMemoryBudget;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
            available = static_cast<size_t>(kb) * 1024;
            break;
        }
    }
    // A control group's limit (version 2, then version 1) holds too.
    size_t limit = 0, used = 0;
    if ((NumberInFile("/sys/fs/cgroup/memory.max", &limit) &&
         NumberInFile("/sys/fs/cgroup/memory.current", &used)) ||
        (NumberInFile("/sys/fs/cgroup/memory/memory.limit_in_bytes", &limit) &&
         NumberInFile("/sys/fs/cgroup/memory/memory.usage_in_bytes", &used))) {
        if (limit > used) available = std::min(available, limit - used);
    }
    return available;
}

size_t ChooseMemoryBudget() {
    const char* env = std::getenv("KESTRANE_MEMORY");
    if (env != nullptr) {
        size_t bytes = 0;
        if (!ParseMemorySize(env, &bytes)) RaiseError(ERR_MEMORY_SETTING);
        return bytes;
    }
    const size_t available = AvailableMemory();
    return available == kNoMemoryBudget ? kNoMemoryBudget : available / 4 * 3;
}

std::string MemoryText(size_t bytes) {
    char text[32];
    if (bytes >= (size_t{1} << 30)) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    } else {
        std::snprintf(text, sizeof text, "%.0f MB",
                      std::max(1.0, static_cast<double>(bytes) / (1 << 20)));
    }
    return text;
}

size_t LengthSearchBytes(size_t words, size_t runs, size_t longest, size_t series, int classes,
                         int rounds, int top_k) {
    // Measured on random walks and on white noise (where nearly every window
    // is a word of its own), with margin. By word: the word index (its
    // table, first windows, lists' starts; 40), the masking rounds' tables
    // (forms, groups, buckets, positions, stamps; 72), 12 a round for the
    // shared groups and their record, and the rounds by class of up to 16
    // classes. By run: the runs while the index is made, the lists, the
    // series by position. By point of the longest series: the word index's
    // and the evaluation's scratch. By series: stamps, bit sets, and the
    // distances of the candidates.
    const double by_word =
        40.0 + 72.0 + 12.0 * std::max(rounds, 0) + 8.0 * std::min(std::max(classes, 0), 16);
    const double by_run = 24.0;
    const double candidates =
        std::min(std::fabs(static_cast<double>(top_k)), static_cast<double>(words));
    const double bytes = by_word * static_cast<double>(words) + by_run * static_cast<double>(runs) +
                         128.0 * static_cast<double>(longest) +
                         (64.0 + 8.0 * candidates) * static_cast<double>(series) + (4 << 20);
    return bytes >= static_cast<double>(kNoMemoryBudget) ? kNoMemoryBudget
                                                         : static_cast<size_t>(bytes);
}

int ThreadsThatFit(size_t budget, size_t fixed, size_t each, int want) {
    if (want < 1 || budget == kNoMemoryBudget) return std::max(want, 0);
    const size_t room = budget > fixed ? budget - fixed : 0;
    const size_t fit = each == 0 ? static_cast<size_t>(want) : room / each;
    return static_cast<int>(std::min(fit, static_cast<size_t>(want)));
}

void RaiseBudgetError(const char* what, size_t each, size_t fixed, size_t budget) {
    throw Error(ERR_MEMORY_BUDGET,
                "Error!! The search needs more memory than the budget holds, "
                "even on one thread: " +
                    std::string(what) + " takes about " + MemoryText(each) + " beside " +
                    MemoryText(fixed) + " of series, and the budget is " + MemoryText(budget) +
                    " (KESTRANE_MEMORY sets it).\n");
}

size_t SeriesBytes(const std::vector<std::vector<double>>& series) {
    size_t bytes = 0;
    for (const auto& s : series)
        bytes += s.capacity() * sizeof(double) + sizeof(s);
    return bytes;
}

}  // namespace kestrane
