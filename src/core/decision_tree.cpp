// Decision tree: the working set of a node, the split of a node into its two
// children, and the tree file.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/Kestrane.h"

namespace kestrane {

// ---- Working set ---------------------------------------------------------------------

void SetCurData(int node_id) {
    if (node_id == 1) {
        // The root is the whole training set; num_obj keeps the count read.
        Data = Org_Data;
        Centered = Org_Centered;
        Extra = Org_Extra;
        Extra_Centered = Org_Extra_Centered;
        Label = Org_Label;
        Class_Freq = Org_Class_Freq;
    } else {
        const Obj_list_type& members = Node_Obj_List[node_id];
        num_obj = static_cast<int>(members.size());
        Data.clear();
        Centered.clear();
        Label.clear();
        Extra.assign(Org_Extra.size(), Data_type());
        Extra_Centered.assign(Org_Extra.size(), Data_type());
        Class_Freq.assign(Org_Class_Freq.size(), 0);
        const auto centered_of = [](const Data_type& set, int id) {
            return id < static_cast<int>(set.size()) ? set[id] : std::vector<double>();
        };
        for (int train_id : members) {
            const int cur_class = Org_Label[train_id];
            Data.push_back(Org_Data[train_id]);
            Centered.push_back(centered_of(Org_Centered, train_id));
            for (size_t c = 0; c < Org_Extra.size(); c++) {
                Extra[c].push_back(Org_Extra[c][train_id]);
                Extra_Centered[c].push_back(centered_of(Org_Extra_Centered[c], train_id));
            }
            Label.push_back(cur_class);
            Class_Freq[cur_class]++;
        }
    }
    class_entropy = EntropyArray(Class_Freq, num_obj);
    Progress("\n=== Node %d ===\n", node_id);
}

// ---- Node split ----------------------------------------------------------------------

namespace {

// Sum, largest entry and its first index over the first classes counts.
struct SideCounts {
    long long sum = 0;
    int max = -1;
    int max_index = -1;
};

SideCounts CountSide(const std::vector<int>& counts, int classes) {
    SideCounts side;
    const int n = std::min(classes, static_cast<int>(counts.size()));
    for (int k = 0; k < n; k++) {
        side.sum += counts[k];
        if (counts[k] > side.max) {
            side.max = counts[k];
            side.max_index = k;
        }
    }
    return side;
}

// A side is a leaf when it is small, or when its majority class holds more
// than nine tenths of it.
bool SideIsLeaf(const SideCounts& side) {
    return side.sum <= MIN_OBJ_SPLIT || 10LL * side.max > 9LL * side.sum;
}

}  // namespace

int MajorityClass(const std::vector<int>& counts, int classes) {
    return CountSide(counts, classes).max_index;
}

void SetNextNodeObj(unsigned node_id, Shapelet sh) {
    const double dist_th = sh.dist_th;
    const PreparedQuery query(Subsequence(NodeChannel(sh.channel)[sh.obj], sh.pos, sh.len));

    const size_t left_node_id = 2 * static_cast<size_t>(node_id);
    const size_t right_node_id = left_node_id + 1;
    while (right_node_id >= Node_Obj_List.size()) {
        Node_Obj_List.push_back(Obj_list_type());
        Classify_list.push_back(-2);
        Final_Sh.push_back(Shapelet());
        if (Node_Obj_List.size() == 2) {
            // The root's list is made by its own split: every series.
            for (int i = 0; i < num_obj; i++)
                Node_Obj_List[1].push_back(i);
        }
    }
    Final_Sh[node_id] = sh;

    for (int i = 0; i < num_obj; i++) {
        const double dist = NearestNeighborSearch(query, SearchSeries(sh.channel, i));
        const int real_obj = Node_Obj_List[node_id][i];
        if (dist <= dist_th)
            Node_Obj_List[left_node_id].push_back(real_obj);
        else
            Node_Obj_List[right_node_id].push_back(real_obj);
    }

    // The record's counts decide. A threshold lies below the next distance of
    // its split point, so they are the counts of the lists just routed.
    const SideCounts near_side = CountSide(sh.c_in, num_class);
    const SideCounts far_side = CountSide(sh.c_out, num_class);
    const long long size_limit = 10LL * num_class;
    MIN_OBJ_SPLIT = static_cast<int>((num_obj + size_limit - 1) / size_limit);
    bool left_is_leaf = SideIsLeaf(near_side);
    bool right_is_leaf = SideIsLeaf(far_side);
    if (static_cast<long long>(node_id) >= DepthFigure(num_class, 2)) {
        left_is_leaf = true;
        right_is_leaf = true;
    }

    Classify_list[node_id] = -1;
    Classify_list[left_node_id] = left_is_leaf ? near_side.max_index : -1;
    Classify_list[right_node_id] = right_is_leaf ? far_side.max_index : -1;
}

bool NodeIsSplit(int n) {
    const size_t left = 2 * static_cast<size_t>(n);
    return left + 1 < Classify_list.size() && Classify_list[left] != -2;
}

bool WrittenAsInnerNode(int n) {
    return !Node_Obj_List[n].empty() && Classify_list[n] < 0 && NodeIsSplit(n);
}

int NodeMajorityClass(int n) {
    std::vector<int> counts(Org_Class_Freq.size(), 0);
    for (int train_id : Node_Obj_List[n]) {
        const size_t cls = static_cast<size_t>(Org_Label[train_id]);
        if (cls >= counts.size()) counts.resize(cls + 1, 0);
        counts[cls]++;
    }
    return MajorityClass(counts, num_class);
}

// ---- Tree file -----------------------------------------------------------------------

static int RealLabel(int class_id) {
    auto it = Real_Class_Label.find(class_id);
    return it == Real_Class_Label.end() ? -1 : it->second;
}

static void printCounts(FILE* fo, const std::vector<int>& counts) {
    for (int k = 0; k < num_class; k++) {
        fprintf(fo, "%3d ", CountOf(counts, k));
    }
}

// The exact values block: the heading, per inner node its threshold and
// shapelet values exactly (the rows above keep them rounded), and the count
// and the shortest and longest length of the training series.
static void printExactValues(FILE* fo, int slots) {
    fprintf(fo,
            ";Exact values: node id, threshold, shapelet values (shortest round-trip decimals)\n");
    for (int n = 1; n < slots; n++) {
        if (!WrittenAsInnerNode(n)) continue;
        const Shapelet& sh = Final_Sh[n];
        fprintf(fo, ";Exact %3d  %s ", n, ShortestText(sh.dist_th).c_str());
        for (double v : sh.ts)
            fprintf(fo, " %s", ShortestText(v).c_str());
        fprintf(fo, "\n");
    }
    // Over every channel of every series.
    size_t shortest = 0, longest = 0;
    for (int c = 0; c < ChannelCount(); c++) {
        const Data_type& set = OrgChannel(c);
        for (size_t i = 0; i < set.size(); i++) {
            const bool first = c == 0 && i == 0;
            shortest = first ? set[i].size() : std::min(shortest, set[i].size());
            longest = std::max(longest, set[i].size());
        }
    }
    fprintf(fo, ";Training series: %zu, lengths %zu to %zu\n", Org_Data.size(), shortest, longest);
    // A set of several channels: their count, and the channel each test
    // is cut from and measured in, from 0. A set of one writes neither.
    if (ChannelCount() == 1) return;
    fprintf(fo, ";Channels: %d\n", ChannelCount());
    for (int n = 1; n < slots; n++) {
        if (WrittenAsInnerNode(n)) fprintf(fo, ";Channel %3d  %d\n", n, Final_Sh[n].channel);
    }
}

void printTree(FILE* fo, int argc, char** argv, int seed) {
    fprintf(fo, ";Shapelet Tree \n");
    fprintf(fo, "\n");
    const int first_draw = NextDraw();
    const int second_draw = NextDraw();
    fprintf(fo, ";random seed:%d, rand()=%d, rand()=%d\n", seed, second_draw, first_draw);
    fprintf(fo, ";command = ");
    for (int i = 0; i < argc; i++)
        fprintf(fo, "%s ", argv[i]);
    fprintf(fo, "\n");
    fprintf(fo, "\n");
    fprintf(fo, ";Local Class:  ");
    for (int k = 0; k < num_class; k++)
        fprintf(fo, "%2d ", k);
    fprintf(fo, "\n");
    fprintf(fo, ";Real  Class:  ");
    for (int k = 0; k < num_class; k++)
        fprintf(fo, "%2d ", RealLabel(k));
    fprintf(fo, "\n");
    fprintf(fo, "\n");
    fprintf(fo, ";Node ID class   obj  pos  len  dist_th \n");

    const int slots = static_cast<int>(Node_Obj_List.size());
    fprintf(fo, "TreeSize: %d \n", slots);
    for (int n = 1; n < slots; n++) {
        if (Node_Obj_List[n].empty()) continue;
        if (WrittenAsInnerNode(n)) {
            const Shapelet& sh = Final_Sh[n];
            fprintf(fo, "NonL %2d    %2s    %3d  %3d  %3d  %7.4f ", n, "--", sh.obj, sh.pos, sh.len,
                    sh.dist_th);
            fprintf(fo, "==> ");
            printCounts(fo, sh.c_in);
            fprintf(fo, " / ");
            printCounts(fo, sh.c_out);
            fprintf(fo, "\n");
        } else {
            // A leaf, or an inner node whose search found no test: that one
            // answers with the majority class of its series.
            const int cls = Classify_list[n] >= 0 ? Classify_list[n] : NodeMajorityClass(n);
            fprintf(fo, "Leaf %2d    %2d    \n", n, RealLabel(cls));
        }
    }
    if (fo == stdout) {
        fprintf(fo, "\n");
        return;
    }

    fprintf(fo, "\n");
    fprintf(fo, ";Shapelet id   <data>\n");
    for (int n = 1; n < slots; n++) {
        if (!WrittenAsInnerNode(n)) continue;
        fprintf(fo, "Shapelet %3d  ", n);
        for (double v : Final_Sh[n].ts)
            fprintf(fo, "%9.6f ", v);
        fprintf(fo, "\n");
    }
    printExactValues(fo, slots);
    fprintf(fo, "\n\n");
}

void printNodeSetList() {
    Progress("\n Node Set List ==> \n");
    for (size_t n = 1; n < Node_Obj_List.size(); n++) {
        if (Node_Obj_List[n].empty()) continue;
        Progress(" Node %2d : [c:%2d] : [%2d] ", static_cast<int>(n), Classify_list[n],
                 static_cast<int>(Node_Obj_List[n].size()));
        for (int id : Node_Obj_List[n])
            Progress("%d ", id);
        Progress("\n");
    }
}

}  // namespace kestrane
