// The fuzz targets' bodies.
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "kestrane_core.h"

namespace kestrane {

namespace {

// A finding that no sanitizer reports: a property of the output broke.
void Check(bool property) {
    if (!property) __builtin_trap();
}

// Reads the bytes as a training file of three classes, as many series as
// the text has lines; false when the reader refuses it.
bool ReadTrainingBytes(const uint8_t* data, size_t size, TrainingSet* set) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = text.empty() || text.back() != '\n' ? 1 : 0;
    for (char c : text)
        lines += c == '\n';
    if (lines < 1) lines = 1;
    std::istringstream in(text);
    try {
        *set = ReadTrainingSet(in, 3, lines);
    } catch (const Error& e) {
        Check(e.code() != ERR_USAGE && !ErrorText(e.code(), e.line()).empty());
        return false;
    }
    Check(static_cast<int>(set->series.size()) == lines);
    return true;
}

// Series to classify with whatever model the bytes give.
const std::vector<std::vector<double>> kProbes = {
    {}, {1}, {1, 2, 3, 2, 1}, {5, 5, 5, 5, 5, 5}, {1e8, 1e8 + 1, 1e8 - 1, 1e8, 1e8 + 2}};

// Reads the bytes as a model file (a tree, a forest); false when they are
// malformed, which must be said with a line and what it should hold.
template <typename Model>
bool ReadModelBytes(const uint8_t* data, size_t size, Model* model) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    int line = 0;
    std::string expected;
    if (model->Read(in, &line, &expected)) return true;
    Check(line >= 1 && !expected.empty());
    return false;
}

}  // namespace

void FuzzTreeFile(const uint8_t* data, size_t size) {
    ShapeletTree tree;
    if (!ReadModelBytes(data, size, &tree)) return;
    for (const auto& s : kProbes) {
        const int label = tree.Classify(s);
        bool known = false;
        for (int l : tree.Labels())
            known = known || l == label;
        for (const auto& node : tree.Nodes())
            known = known || (node.second.leaf && node.second.label == label);
        Check(known);
    }
}

void FuzzForestFile(const uint8_t* data, size_t size) {
    Forest forest;
    if (!ReadModelBytes(data, size, &forest)) return;
    for (const auto& s : kProbes) {
        const int label = forest.Classify(s);
        Check(ClassIdOf(forest.Classes(), label) >= 0);
    }
    const std::string text = forest.Text();
    Forest again;
    Check(ReadModelBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &again) &&
          again.Text() == text);
}

void FuzzTrainingFile(const uint8_t* data, size_t size) {
    TrainingSet set;
    ReadTrainingBytes(data, size, &set);
}

void FuzzTrainingRun(const uint8_t* data, size_t size) {
    // Small inputs keep a run short; the reader is fuzzed on its own.
    TrainingSet set;
    if (size > 4096 || !ReadTrainingBytes(data, size, &set)) return;
    RunParams p;
    p.min_len = 3;
    p.max_len = 12;
    p.step = 1;
    p.R = 3;
    p.top_k = 3;
    p.seed = 1;
    const GrownTree grown = GrowTree(set.series, set.labels, 3, p, {"kestrane"}, true);

    // The tree it grew reads back, and routes the training series.
    std::istringstream in(grown.text);
    ShapeletTree tree;
    int line = 0;
    std::string expected;
    Check(tree.Read(in, &line, &expected));
    for (const auto& s : set.series)
        tree.Classify(s);
}

}  // namespace kestrane
