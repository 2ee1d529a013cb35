// A model file read back: a tree file or a forest file, told apart by its
// first line, read once.
#ifndef KESTRANE_MODEL_MODEL_FILE_H
#define KESTRANE_MODEL_MODEL_FILE_H

#include <istream>
#include <string>
#include <vector>

#include "model/forest.h"
#include "model/tree_model.h"

namespace kestrane {

// A tree or a forest, as its file holds it.
struct Model {
    bool is_forest = false;
    ShapeletTree tree;  // when not is_forest
    Forest forest;      // when is_forest

    // The label the model gives a series (a forest: its vote); *shorter as
    // for ShapeletTree::Classify.
    int Classify(const std::vector<double>& series, bool* shorter = nullptr) const;
    int Classify(const SeriesChannels& series, bool* shorter = nullptr) const;
    // The channels of the series it was grown on.
    int ChannelCount() const;
    // The labels of its classes, in class-id order.
    const std::vector<int>& Labels() const;
    // The series it was grown on, where its file says.
    SeriesLengths TrainingLengths() const;
};

// Reads a model's text with its Read(std::istream&, int* line, std::string*
// expected); a malformed text is thrown as Error with the text the programs
// print, which calls the file by what ("Tree", "Forest"): "Error!! Tree file
// is malformed at line 3: expected ...".
void ReadModel(std::istream& in, const std::string& what, ShapeletTree* tree);
void ReadModel(std::istream& in, const std::string& what, Forest* forest);

// Opens the file at path and reads it once: a forest when its first line is
// a forest file's, else a tree. Throws Error with the programs' texts
// ("Error!! Tree file  can't be opened.", and ReadModel's).
Model LoadModelFile(const char* path);
// The same for a file that must hold a tree.
void LoadTreeFile(const char* path, ShapeletTree* tree);

}  // namespace kestrane

#endif
