// Small training files with clear shapes, made the same way on every machine.
#ifndef KESTRANE_EXAMPLE_DATA_H
#define KESTRANE_EXAMPLE_DATA_H

#include <cstdio>
#include <string>
#include <vector>

namespace testdata {

// Series of 24 points: a rise to 5, a fall from 5, or a spike of 5 three
// points wide, at position at, plus noise of at most 0.1 in steps of 0.001.
class ShapeMaker {
  public:
    std::string line(int label, const std::string& kind, int at) {
        std::string out = std::to_string(label);
        for (int i = 0; i < 24; i++) {
            double v = 0;
            if (kind == "rise") v = i >= at ? 5 : 0;
            if (kind == "fall") v = i >= at ? 0 : 5;
            if (kind == "spike") v = (i >= at && i < at + 3) ? 5 : 0;
            state_ = state_ * 1103515245u + 12345u;
            v += static_cast<int>((state_ >> 16) % 201) / 1000.0 - 0.1;
            char buf[32];
            snprintf(buf, sizeof buf, " %g", v);
            out += buf;
        }
        return out + "\n";
    }

  private:
    unsigned state_ = 12345u;
};

// Rises (label 1) against falls (label 2): one test separates them.
inline std::string TwoShapes() {
    ShapeMaker make;
    std::string text;
    for (int k = 0; k < 4; k++)
        text += make.line(1, "rise", 6 + 2 * k);
    for (int k = 0; k < 4; k++)
        text += make.line(2, "fall", 7 + 2 * k);
    return text;
}

// Rises (label -1), falls (label 0) and spikes (label 1).
inline std::string ThreeShapes() {
    ShapeMaker make;
    std::string text;
    for (int k = 0; k < 3; k++)
        text += make.line(-1, "rise", 6 + 3 * k);
    for (int k = 0; k < 3; k++)
        text += make.line(0, "fall", 7 + 3 * k);
    for (int k = 0; k < 3; k++)
        text += make.line(1, "spike", 5 + 3 * k);
    return text;
}

}  // namespace testdata

#endif
