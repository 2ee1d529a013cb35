// Label maps read and written.
#include "io/label_map.h"

#include <cstdio>
#include <fstream>

#include "io/archive_reader.h"
#include "io/series_reader.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrane {

// When the label is unknown, *number keeps whatever the caller had in it.
bool LabelMap::Find(const std::string& label, int* number) const {
    const auto it = numbers_.find(label);
    if (it == numbers_.end()) return false;
    *number = it->second;
    return true;
}

// The pointer leads into the map itself; later insertions leave it valid, since std::map does not
// move its entries.
const std::string* LabelMap::Name(int number) const {
    const auto it = labels_.find(number);
    return it == labels_.end() ? nullptr : &it->second;
}

bool LabelMap::Insert(int number, const std::string& label) {
    // Both directions are checked before either is written, so the two maps stay exact inverses
    // and a refused pair changes nothing.
    if (labels_.count(number) != 0 || numbers_.count(label) != 0) return false;
    labels_[number] = label;
    numbers_[label] = number;
    return true;
}

int LabelMap::Add(const std::string& label) {
    // The last key of the ordered map is the highest. Gaps are not reused: with 1 and 5 taken, the
    // next number is 6.
    const int highest = labels_.empty() ? 0 : labels_.rbegin()->first;
    if (highest == 2147483647) {
        throw Error(kLabelMapError, "Error!! The label map has no number left above " +
                                        std::to_string(highest) + ".\n");
    }
    // The label must be new, as Insert's refusal would go unnoticed here; Find tells beforehand.
    Insert(highest + 1, label);
    return highest + 1;
}

LabelMap ReadLabelMap(const std::string& path) {
    std::ifstream in;
    if (!OpenInputFile(path.c_str(), &in)) {
        throw Error(kLabelMapError, "Error!! Label map " + Escaped(path) + " can't be opened.\n");
    }
    LabelMap map;
    std::string text;
    long long line = 0;
    auto fail = [&](const std::string& what) {
        throw Error(kLabelMapError,
                    "Error!! Label map " + Escaped(path) + " line " + std::to_string(line) + ": " +
                        what + ".\n",
                    line);
    };
    while (std::getline(in, text)) {
        // Blank lines are counted too, so that errors name the line an editor shows.
        line++;
        // getline leaves the '\r' of a CRLF line end, which would otherwise count as part of the
        // label.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        const size_t tab = text.find('\t');
        int number = 0;
        // The missing tab is tested first because the later tests rely on its position. "7\tcat"
        // passes; "7\t" has its tab at 1 and size 2, so its empty label is refused.
        if (tab == std::string::npos || tab + 1 == text.size() ||
            !IntegerLabel(std::string_view(text).substr(0, tab), &number) ||
            text.find('\t', tab + 1) != std::string::npos) {
            fail("expected a whole number, a tab and a label");
        }
        const std::string label = text.substr(tab + 1);
        // A map holds what kestrane-convert writes, and it writes no label
        // with a control character (it would not read back as itself).
        if (HasControlCharacter(label))
            fail("the label '" + Escaped(label) + "' holds a control character");
        if (!map.Insert(number, label)) {
            fail("the number " + std::to_string(number) + " or the label '" + label +
                 "' stands on an earlier line");
        }
    }
    // The loop ends on a read error as it does at the end of the file; without this test a partly
    // read map would be returned as whole.
    if (in.bad())
        throw Error(kLabelMapError, "Error!! Label map " + Escaped(path) + " can't be read.\n");
    return map;
}

void WriteLabelMap(const LabelMap& map, const std::string& path, ReplacementFile* file) {
    if (!file->Open(path)) {
        throw Error(kLabelMapError, "Error!! Label map " + Escaped(path) + " can't be opened.\n");
    }
    // Failed writes are not checked one by one: the stream keeps its error mark, which Finish
    // tests.
    for (const auto& entry : map.entries())
        fprintf(file->stream(), "%d\t%s\n", entry.first, entry.second.c_str());
    if (!file->Finish()) {
        throw Error(kLabelMapError, "Error!! Label map " + Escaped(path) + " can't be written.\n");
    }
}

std::string LabelText(const LabelMap& map, int number) {
    const std::string* name = map.Name(number);
    return name != nullptr ? *name : std::to_string(number);
}

}  // namespace kestrane
