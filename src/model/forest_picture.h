// The pictures of a forest: a summary of all its trees as one standalone SVG
// file (the trees and their representations, the out-of-bag accuracy, the
// shapelet lengths and positions the trees use most, the tests that decide
// the most training series), and any one tree drawn as the tree picture over
// the resample it was grown on.
#ifndef KESTRANE_MODEL_FOREST_PICTURE_H
#define KESTRANE_MODEL_FOREST_PICTURE_H

#include <string>
#include <vector>

#include "io/series_reader.h"
#include "model/forest.h"
#include "model/tree_picture.h"

namespace kestrane {

// How many tests the summary lists, those that decide the most series.
constexpr int kTopTests = 8;

// The options the trees of forest were planned with, read from its command
// line: kestrane-forest's options and arguments (or the Python estimator's,
// which writes the same options after the same four numbers), on series of
// the forest's channels. Throws Error "Error!! Forest file  does not say how
// its trees were planned: ..." when the command line gives no such options.
ForestOptions ForestOptionsOf(const Forest& forest);

// The plan of every tree of forest (PlanTree of its seed and options), each
// checked against what the file holds of the tree: its seed, representation
// and offset, and its command line (TreeCommand). Throws Error "Error!!
// Forest file  does not say how its trees were planned: ..." when a plan
// differs. Every plan holds options.num_instance draws: plan once that many
// training series are there, not on the word of the file alone.
std::vector<TreePlan> ForestPlans(const Forest& forest, const ForestOptions& options);

// How the picture of tree calls the series it drew from the training file
// train_name: "the draws of tree 3 from GunPoint_TRAIN", their lines counted
// in the order of its sample.
std::string DrawsName(int tree, const std::string& train_name);

// The description of the picture of the tree of plan over the series its
// plan drew, in the tree's representation and in the order of its sample:
// DescribeTree on those series and their labels, the series called by
// DrawsName. A drawn tree is DescribeDrawnTree's picture routing the draws
// (in the order of its sample; its sources index the training file's lines,
// named after train_name). series and labels are the training file's (at
// least options.num_instance of them).
TreePicture DescribeForestTree(const Forest& forest, const TreePlan& plan,
                               const std::vector<int>& labels,
                               const std::vector<SeriesChannels>& series,
                               const std::string& train_name, std::vector<std::string>* notes);

// The SVG text of the forest's summary over its training series (labels as
// in the training file, series in file order, train_name how the file is
// called; names, when not empty, name the forest's classes in class-id
// order). The out-of-bag accuracy is computed again from plans, as
// kestrane-forest computes it. A test decides a series when it is the last
// inner node on the series' way through its tree; every training series is
// routed through every tree. Throws Error "Error!! Train file  does not match
// the forest: ..." when a label is none of the forest's classes or there are
// fewer series than the trees drew from.
std::string RenderForestPicture(const Forest& forest, const std::vector<TreePlan>& plans,
                                const std::vector<int>& labels,
                                const std::vector<SeriesChannels>& series,
                                const std::string& train_name,
                                const std::vector<std::string>& names);

}  // namespace kestrane

#endif
