// The series file reader: tokens, numbers, labels and padding.
#include "io/series_reader.h"

#include <cmath>
#include <filesystem>

#include "util/errors.h"

namespace kestrane {

bool LabelToInt(double label, int* out) {
    // Truncation toward zero is defined exactly for -2^31 - 1 < label < 2^31.
    if (!(label > -2147483649.0 && label < 2147483648.0)) return false;
    *out = static_cast<int>(label);
    return true;
}

bool TrimSeries(std::vector<double>* values) {
    // Trailing NaN pads a shorter series to the width of the file.
    while (!values->empty() && std::isnan(values->back()))
        values->pop_back();
    for (double v : *values) {
        if (!(std::fabs(v) < kLargestMagnitude)) return false;
    }
    return true;
}

bool OpenInputFile(const char* path, std::ifstream* in) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    in->open(path, std::ios::in | std::ios::binary);
    return in->is_open();
}

LineStatus ParseSeriesLine(const std::string& line, int* label, std::vector<double>* values) {
    values->clear();
    const char* text = line.data();
    const size_t n = line.size();
    size_t i = 0;
    bool have_label = false;
    double raw_label = 0;
    while (i < n) {
        while (i < n && IsSeriesSeparator(text[i]))
            i++;
        if (i == n) break;
        const size_t start = i;
        while (i < n && !IsSeriesSeparator(text[i]))
            i++;
        double v = 0;
        if (!ParseNumberToken(text + start, i - start, &v)) return LineStatus::kNotANumber;
        if (have_label) {
            values->push_back(v);
        } else {
            raw_label = v;
            have_label = true;
        }
    }
    if (!have_label) return LineStatus::kNoLabel;
    if (!LabelToInt(raw_label, label)) return LineStatus::kBadLabel;
    return TrimSeries(values) ? LineStatus::kOk : LineStatus::kBadValue;
}

LineStatus SeriesReader::Next(int* label, std::vector<double>* values) {
    if (!std::getline(in_, text_)) return LineStatus::kEnd;
    line_++;
    if (line_ == 1 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    return ParseSeriesLine(text_, label, values);
}

void ReadSeriesFile(const char* path, const std::string& what, int count, std::vector<int>* labels,
                    std::vector<std::vector<double>>* series) {
    const std::string file = "Error!! " + what + " file  ";
    std::ifstream in;
    if (!OpenInputFile(path, &in)) throw Error(1, file + "can't be opened.\n");
    SeriesReader reader(in);
    std::vector<double> values;
    while (count < 1 || static_cast<int>(labels->size()) < count) {
        int label = 0;
        const LineStatus got = reader.Next(&label, &values);
        const long long line = reader.line();
        const std::string at_line = " at line " + std::to_string(line) + ".\n";
        switch (got) {
            case LineStatus::kEnd:
                if (count < 1) break;
                throw Error(1, file + "has fewer than Number_of_Instance series.\n");
            case LineStatus::kNoLabel:
                if (count < 1) continue;
                throw Error(1, file + "has a line without a label.\n", line);
            case LineStatus::kNotANumber:
                throw Error(1, file + "has a token that is not a number" + at_line, line);
            case LineStatus::kBadLabel:
                throw Error(1, file + "has a label that is not an integer in range.\n", line);
            case LineStatus::kBadValue:
                throw Error(1, file + "has a missing or infinite value" + at_line, line);
            case LineStatus::kOk:
                labels->push_back(label);
                series->push_back(values);
                continue;
        }
        break;  // the end of the file
    }
    if (labels->empty()) throw Error(1, file + "holds no series.\n");
}

}  // namespace kestrane
