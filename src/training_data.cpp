// Training data: reading the labelled training file and giving its labels
// internal class ids in order of first appearance.
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "Kestrane.h"

using kestrane::RaiseError;

void ReadTrainData(const char* filename) {
    std::ifstream in;
    if (!kestrane::OpenInputFile(filename, &in)) RaiseError(kestrane::ERR_INPUT_NOT_FOUND);
    ReadTrainData(in);
}

void ReadTrainData(std::istream& in) {
    using namespace kestrane;
    SeriesReader reader(in);

    Org_Class_Freq.assign(ClassCount(), 0);
    std::unordered_map<int, int> relabel;  // label in the file -> class id
    std::vector<int> label_of_class;
    int class_id = 0;

    std::vector<double> values;
    for (int i = 0; i < num_obj; i++) {
        int label = 0;
        // Within a line: a token that is no number, then the label, then the
        // number of classes, then the values.
        const LineStatus status = reader.Next(&label, &values);
        switch (status) {
            case LineStatus::kEnd:
                RaiseError(ERR_FEW_LINES);
            case LineStatus::kNoLabel:
                RaiseError(ERR_NO_LABEL);
            case LineStatus::kNotANumber:
                RaiseError(ERR_NOT_A_NUMBER, reader.line());
            case LineStatus::kBadLabel:
                RaiseError(ERR_LABEL_RANGE);
            case LineStatus::kBadValue:
            case LineStatus::kOk:
                break;
        }

        int cid;
        auto it = relabel.find(label);
        if (it == relabel.end()) {
            cid = class_id;
            relabel.emplace(label, cid);
            label_of_class.push_back(label);
            class_id++;
            if (class_id > num_class) RaiseError(ERR_TOO_MANY_CLASSES);
        } else {
            cid = it->second;
        }
        if (status == LineStatus::kBadValue) RaiseError(ERR_BAD_VALUE, reader.line());
        Org_Label.push_back(cid);
        Org_Class_Freq[cid]++;
        Org_Centered.push_back(CenteredCopy(values));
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
