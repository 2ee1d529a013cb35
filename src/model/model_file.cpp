// Model files read once, as a tree or a forest.
#include "model/model_file.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "io/series_reader.h"
#include "util/errors.h"

namespace kestrane {

namespace {

// Both kinds of model share this wrapper, which turns a false from Read into an Error. Read
// reports through line and expected, and the line number goes into both the message and the Error
// itself.
template <typename M>
void ReadAs(std::istream& in, const std::string& what, M* model) {
    int line = 0;
    std::string expected;
    if (!model->Read(in, &line, &expected)) {
        throw Error(1,
                    "Error!! " + what + " file  is malformed at line " + std::to_string(line) +
                        ": expected " + expected + ".\n",
                    line);
    }
}

// The whole text of the file at path; what names it in the error of a file
// that cannot be opened or read.
std::string FileText(const char* path, const std::string& what) {
    std::ifstream in;
    const std::string cannot = "Error!! " + what + " file  can't be opened.\n";
    if (!OpenInputFile(path, &in)) throw Error(1, cannot);
    // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
    // iterators keep whitespace and newlines, which the line count in later errors needs.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error(1, cannot);
    return text;
}

}  // namespace

void ReadModel(std::istream& in, const std::string& what, ShapeletTree* tree) {
    ReadAs(in, what, tree);
}

void ReadModel(std::istream& in, const std::string& what, Forest* forest) {
    ReadAs(in, what, forest);
}

// is_forest alone picks the member that answers, here and in the methods below, so it must match
// the member that was filled.
int Model::Classify(const std::vector<double>& series, bool* shorter) const {
    return is_forest ? forest.Classify(series, shorter) : tree.Classify(series, shorter);
}

int Model::Classify(const SeriesChannels& series, bool* shorter) const {
    return is_forest ? forest.Classify(series, shorter) : tree.Classify(series, shorter);
}

int Model::ChannelCount() const {
    return is_forest ? forest.ChannelCount() : tree.ChannelCount();
}

const std::vector<int>& Model::Labels() const {
    return is_forest ? forest.Classes() : tree.Labels();
}

SeriesLengths Model::TrainingLengths() const {
    return is_forest ? forest.TrainingLengths() : tree.TrainingLengths();
}

// An open failure is reported as a "Tree" file even for a forest, since the kind is known only
// from the text.
Model LoadModelFile(const char* path) {
    std::istringstream in(FileText(path, "Tree"));
    const std::string title = kForestFileTitle;
    Model model;
    // str() leaves the read position at the start, so Read still sees the title. A text shorter
    // than the title compares unequal and is read as a tree.
    model.is_forest = in.str().compare(0, title.size(), title) == 0;
    if (model.is_forest) {
        ReadModel(in, "Forest", &model.forest);
    } else {
        ReadModel(in, "Tree", &model.tree);
    }
    return model;
}

// The title is not checked here: any text is handed to the tree's Read.
void LoadTreeFile(const char* path, ShapeletTree* tree) {
    std::istringstream in(FileText(path, "Tree"));
    ReadModel(in, "Tree", tree);
}

}  // namespace kestrane
