// The picture program: a tree file and the training file it was grown on,
// drawn as one SVG file.
#ifndef KESTRANE_SHOW_H
#define KESTRANE_SHOW_H

#include <string>
#include <vector>

#include "tree_model.h"
#include "tree_picture.h"

namespace kestrane {

// The description of the picture of tree over its training series (labels
// as in the training file, series in file order, train_name how the file is
// called in the picture). Routes every series through the tree and finds the
// source series of every shapelet: the node's obj-th routed series when its
// window at pos equals the data row to the row's printed precision, else the
// first training series whose window at pos does. Every node whose routed
// class counts differ from its row gets a note, also added to notes. Throws
// Error "Error!! Train file  does not match the tree at node N." when a
// shapelet is found in no series, or a label is none of the tree's (node 1).
TreePicture DescribeTree(ShapeletTree& tree, const std::vector<int>& labels,
                         const std::vector<std::vector<double>>& series,
                         const std::string& train_name, std::vector<std::string>* notes);

// The picture file's default name: the tree file's with ".svg" in place of
// its extension.
std::string DefaultPicturePath(const std::string& tree_path);

// The whole program: kestrane-show Tree_File Train_Data [Number_of_Instance]
// [output_svg_file]. Prints an error's text on standard output and returns 1.
int RunShow(int argc, char** argv);

}  // namespace kestrane

#endif
