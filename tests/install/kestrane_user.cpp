// Grows a tree through the installed public header, reads its text back and
// classifies with it: prints the version, then one label per series.
#include <cstdio>
#include <sstream>

#include "kestrane_core.h"

int main() {
    const std::vector<std::vector<double>> series = {
        {0, 0, 5, 5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 5, 5}, {0, 5, 5, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 5, 5, 0}, {5, 5, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 5}};
    const std::vector<int> labels = {1, 2, 1, 2, 1, 2};
    kestrane::RunParams p;
    p.min_len = 5;
    p.max_len = 6;
    p.step = 1;
    p.seed = 1;
    try {
        const kestrane::GrownTree grown = kestrane::GrowTree(series, labels, 2, p, {"user"}, true);
        std::istringstream in(grown.text);
        kestrane::ShapeletTree tree;
        kestrane::ReadModel(in, "Tree", &tree);
        printf("%s\n", kestrane::Version());
        for (const auto& s : series)
            printf("%d\n", tree.Classify(s));
    } catch (const kestrane::Error& e) {
        fputs(e.what(), stdout);
        return 1;
    }
    return 0;
}
