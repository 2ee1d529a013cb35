// Training data: reading the labelled training file and giving its labels
// internal class ids in order of first appearance.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "Kestrane.h"

static bool IsSeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

bool ParseSeriesLine(std::string& line, double* label, std::vector<double>* values) {
    values->clear();
    bool have_label = false;
    const size_t n = line.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && IsSeparator(line[i]))
            i++;
        if (i == n) break;
        size_t start = i;
        while (i < n && !IsSeparator(line[i]))
            i++;
        // Ending the token in place lets strtod stop at the token's end.
        char saved = i < n ? line[i] : '\0';
        if (i < n) line[i] = '\0';
        double v = std::strtod(line.c_str() + start, nullptr);
        if (i < n) line[i] = saved;
        if (!have_label) {
            *label = v;
            have_label = true;
        } else {
            values->push_back(v);
        }
    }
    return have_label;
}

bool LabelToInt(double label, int* out) {
    // Truncation toward zero is defined exactly for -2^31 - 1 < label < 2^31.
    if (!(label > -2147483649.0 && label < 2147483648.0)) return false;
    *out = static_cast<int>(label);
    return true;
}

bool OpenInputFile(const char* path, std::ifstream* in) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    in->open(path, std::ios::in | std::ios::binary);
    return in->is_open();
}

SeriesLine ReadSeriesLine(std::istream& in, std::string* line, int* label,
                          std::vector<double>* values) {
    if (!std::getline(in, *line)) return SERIES_END;
    double raw_label = 0;
    if (!ParseSeriesLine(*line, &raw_label, values)) return SERIES_NO_LABEL;
    if (!LabelToInt(raw_label, label)) return SERIES_BAD_LABEL;
    return SERIES_OK;
}

void ReadTrainData(const char* filename) {
    std::ifstream in;
    if (!OpenInputFile(filename, &in)) error(ERR_INPUT_NOT_FOUND);

    Org_Class_Freq.assign(num_class > 0 ? num_class : 0, 0);
    std::unordered_map<int, int> relabel;  // label in the file -> class id
    std::vector<int> label_of_class;
    int class_id = 0;

    std::string line;
    std::vector<double> values;
    for (int i = 0; i < num_obj; i++) {
        int label = 0;
        switch (ReadSeriesLine(in, &line, &label, &values)) {
            case SERIES_END:
                error(ERR_FEW_LINES);
            case SERIES_NO_LABEL:
                error(ERR_NO_LABEL);
            case SERIES_BAD_LABEL:
                error(ERR_LABEL_RANGE);
            case SERIES_OK:
                break;
        }

        int cid;
        auto it = relabel.find(label);
        if (it == relabel.end()) {
            cid = class_id;
            relabel.emplace(label, cid);
            label_of_class.push_back(label);
            class_id++;
            if (class_id > num_class) error(ERR_TOO_MANY_CLASSES);
        } else {
            cid = it->second;
        }
        Org_Label.push_back(cid);
        Org_Class_Freq[cid]++;
        Org_Data.push_back(values);
    }

    for (int k = 0; k < num_class; k++)
        Real_Class_Label[k] = -1;
    for (int k = 0; k < class_id; k++)
        Real_Class_Label[k] = label_of_class[k];

    printf("relabel [new,real] => ");
    for (int k = 0; k < class_id; k++)
        printf("[%d,%d]  ", k, label_of_class[k]);
    printf("\n");
}
