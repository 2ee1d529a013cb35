// Label maps: the numbers that stand for text labels in a training file, as
// kestrane-convert writes them and kestrane-classify reads them back, one
// "number<TAB>label" line each, in ascending number.
#ifndef KESTRANE_IO_LABEL_MAP_H
#define KESTRANE_IO_LABEL_MAP_H

#include <map>
#include <string>
#include <unordered_map>

#include "io/output_files.h"

namespace kestrane {

// The code of the errors the label map throws (kestrane::Error).
constexpr int kLabelMapError = 31;

// Numbers standing for text labels, as a label map file holds them: one
// "number<TAB>label" line each, in ascending number.
class LabelMap {
  public:
    // False when the label has no number.
    bool Find(const std::string& label, int* number) const;
    // The label of a number; null when it has none.
    const std::string* Name(int number) const;
    // Enters a pair; false when the number or the label already has one.
    bool Insert(int number, const std::string& label);
    // Gives a new label the number one above the highest (1 in an empty map).
    int Add(const std::string& label);
    const std::map<int, std::string>& entries() const { return labels_; }

  private:
    std::map<int, std::string> labels_;
    std::unordered_map<std::string, int> numbers_;
};

// Reads a label map file. Throws kestrane::Error naming the file and line.
LabelMap ReadLabelMap(const std::string& path);

// Writes the map to file, opened on path, and finishes it; the caller
// commits it. Throws kestrane::Error when it cannot be written.
void WriteLabelMap(const LabelMap& map, const std::string& path, ReplacementFile* file);

// The label a number stands for in map, or the number itself.
std::string LabelText(const LabelMap& map, int number);

}  // namespace kestrane

#endif
