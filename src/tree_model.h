// A shapelet tree read back from the tree file the trainer writes, and the
// classification of series with it.
#ifndef KESTRANE_TREE_MODEL_H
#define KESTRANE_TREE_MODEL_H

#include <istream>
#include <map>
#include <string>
#include <vector>

struct TreeNode {
    bool leaf = false;
    int label = 0;  // a leaf's label, as in the training file
    // An inner node's test: series at most dist_th away from ts go to 2n.
    double dist_th = 0;
    int obj = 0;  // the series the subsequence is cut from, among the node's own
    int pos = 0;  // its start in that series
    int len = 0;
    std::vector<int> c_in, c_out;  // training series per class id, near / far
    std::vector<double> ts;
    // The test subsequence prepared once for the distance search.
    std::vector<double> Q;
    std::vector<int> order;
};

class ShapeletTree {
  public:
    // Reads a tree file. On a malformed file returns false and sets *line (from
    // 1) and *expected to what that line should have held.
    bool Read(std::istream& in, int* line, std::string* expected);

    // The label the tree gives a series.
    int Classify(const std::vector<double>& series);

    // The way of a series from node 1: every inner node it is tested at, then
    // the leaf it reaches, or the id of the child without a row (no training
    // series went there) where it leaves the rows. Empty when the root was
    // never split. distances, when given, receives the distance at each inner
    // node of the way.
    std::vector<long long> Route(const std::vector<double>& series,
                                 std::vector<double>* distances = nullptr);

    // The labels of the class ids, in class-id order.
    const std::vector<int>& Labels() const { return real_labels_; }
    const std::map<long long, TreeNode>& Nodes() const { return nodes_; }
    // The trainer's command line as the tree file gives it.
    const std::string& Command() const { return command_; }

  private:
    // The class id with the most training series in counts, the lowest id
    // on ties; -1 when every count is 0.
    int MajorityClass(const std::vector<int>& counts) const;

    std::vector<int> real_labels_;
    int tree_size_ = 0;
    std::string command_;
    std::map<long long, TreeNode> nodes_;
};

namespace kestrane {

// Opens and reads a tree file; throws Error with the text the programs print
// when it cannot be opened or is malformed.
void LoadTreeFile(const char* path, ShapeletTree* tree);

}  // namespace kestrane

// The whole classification program: tree file, test file, report.
int RunClassify(int argc, char** argv);

#endif
