// Training data: reading the labelled training file and giving its labels
// internal class ids in order of first appearance.
#include <cstdio>
#include <fstream>
#include <utility>

#include "core/Kestrane.h"

namespace kestrane {

// The tables by class grow with the labels found, never with the classes
// asked for.
TrainingSetBuilder::TrainingSetBuilder() {
    Org_Class_Freq.clear();
}

int TrainingSetBuilder::ClassOf(int label) {
    auto it = relabel_.find(label);
    if (it != relabel_.end()) return it->second;
    const int cid = static_cast<int>(label_of_class_.size());
    if (cid + 1 > num_class) RaiseError(ERR_TOO_MANY_CLASSES);
    relabel_.emplace(label, cid);
    label_of_class_.push_back(label);
    Org_Class_Freq.push_back(0);
    return cid;
}

void TrainingSetBuilder::Add(int cid, std::vector<double> values) {
    Org_Label.push_back(cid);
    Org_Class_Freq[cid]++;
    Org_Centered.push_back(CenteredCopy(values));
    Org_Data.push_back(std::move(values));
}

void TrainingSetBuilder::Add(int cid, std::vector<std::vector<double>> channels) {
    if (Org_Data.empty() && channels.size() > 1) {
        Org_Extra.assign(channels.size() - 1, Data_type());
        Org_Extra_Centered.assign(channels.size() - 1, Data_type());
    }
    for (size_t c = 1; c < channels.size() && c <= Org_Extra.size(); c++) {
        Org_Extra_Centered[c - 1].push_back(CenteredCopy(channels[c]));
        Org_Extra[c - 1].push_back(std::move(channels[c]));
    }
    Add(cid, channels.empty() ? std::vector<double>() : std::move(channels[0]));
}

void TrainingSetBuilder::Finish() {
    const int classes = static_cast<int>(label_of_class_.size());
    Real_Class_Label.clear();  // a class id that is not there has no label
    for (int k = 0; k < classes; k++)
        Real_Class_Label[k] = label_of_class_[k];

    Progress("relabel [new,real] => ");
    for (int k = 0; k < classes; k++)
        Progress("[%d,%d]  ", k, label_of_class_[k]);
    Progress("\n");
}

void ReadTrainData(const char* filename) {
    std::ifstream in;
    if (!OpenInputFile(filename, &in)) RaiseError(ERR_INPUT_NOT_FOUND);
    ReadTrainData(in);
}

void ReadTrainData(std::istream& in) {
    SeriesReader reader(in);
    TrainingSetBuilder set;
    std::vector<std::vector<double>> channels;
    size_t first_channels = 0;
    for (int i = 0; i < num_obj; i++) {
        int label = 0;
        // Within a line: a token that is no number, then the label, then the
        // number of classes, then the values; then the channels, as many as
        // the first line's.
        const LineStatus status = reader.NextChannels(&label, &channels);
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
        const int cid = set.ClassOf(label);
        if (status == LineStatus::kBadValue) RaiseError(ERR_BAD_VALUE, reader.line());
        if (i == 0) first_channels = channels.size();
        if (channels.size() != first_channels) RaiseError(ERR_CHANNELS, reader.line());
        set.Add(cid, std::move(channels));
    }
    set.Finish();
}

TrainingSet ReadTrainingSet(std::istream& in, int classes, int num_instance) {
    RunStateGuard guard(true);
    num_class = classes;
    num_obj = num_instance;
    ReadTrainData(in);
    TrainingSet set;
    set.series = std::move(Org_Data);
    for (int cid : Org_Label)
        set.labels.push_back(Real_Class_Label[cid]);
    return set;
}

}  // namespace kestrane
