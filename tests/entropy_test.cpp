// Entropy of class counts and the information gain of a two-way split.
#include <cmath>

#include "test_util.h"

namespace {

// RunStateTest's variables are the inputs here. Each test sets num_class before it calls
// EntropyArray or CalInfoGain2, and the gain tests also set num_obj and class_entropy, since
// neither arrives as an argument.
class EntropyTest : public testutil::RunStateTest {};

struct EntropyCase {
    std::vector<int> counts;
    int classes;
    int total;
    double expected;
};

TEST_F(EntropyTest, TableOfCounts) {
    const std::vector<EntropyCase> cases = {
        {{5, 5}, 2, 10, std::log(2.0)},
        {{0, 0, 7}, 3, 7, 0.0},
        {{4, 4, 4}, 3, 12, std::log(3.0)},
        {{3, 2}, 2, 5, -(0.6 * std::log(0.6) + 0.4 * std::log(0.4))},
        // Only the first num_class entries count.
        {{5, 5, 100}, 2, 10, std::log(2.0)},
        {{0, 0}, 2, 0, 0.0},
    };
    for (const auto& c : cases) {
        num_class = c.classes;
        // Logarithms are natural, so {4, 4, 4} gives log 3. A class with no series adds 0, and so
        // does a total of 0: neither may end in NaN.
        EXPECT_NEAR(EntropyArray(c.counts, c.total), c.expected, 1e-12);
    }
}

TEST_F(EntropyTest, GainOfAPerfectSplitIsTheNodeEntropy) {
    num_class = 2;
    num_obj = 20;
    class_entropy = std::log(2.0);
    EXPECT_NEAR(CalInfoGain2({10, 0}, {0, 10}, 10, 10), std::log(2.0), 1e-12);
}

TEST_F(EntropyTest, GainOfASplitWithTheNodesProportionsIsZero) {
    num_class = 2;
    num_obj = 30;
    class_entropy = EntropyArray({20, 10}, 30);
    EXPECT_NEAR(CalInfoGain2({10, 5}, {10, 5}, 15, 15), 0.0, 1e-12);
    // Both sides keep the node's 2:1 mix, so the weights 6/30 and 24/30 just average the node's
    // entropy with itself.
    EXPECT_NEAR(CalInfoGain2({4, 2}, {16, 8}, 6, 24), 0.0, 1e-12);
}

TEST_F(EntropyTest, WeightsAreSharesOfTheNode) {
    // Classes A, A, B, A, B by distance; the split after the second series.
    num_class = 2;
    num_obj = 5;
    class_entropy = EntropyArray({3, 2}, 5);
    // The near side {2, 0} is pure and adds nothing. The far side holds 3 of 5 series: 0.6730 -
    // 0.6 * 0.6365 = 0.2911.
    const double far = EntropyArray({1, 2}, 3);
    EXPECT_NEAR(CalInfoGain2({2, 0}, {1, 2}, 2, 3), class_entropy - 0.6 * far, 1e-12);
    EXPECT_NEAR(CalInfoGain2({2, 0}, {1, 2}, 2, 3), 0.29, 0.005);
    EXPECT_NEAR(CalInfoGain2({1, 0}, {2, 2}, 1, 4), 0.12, 0.005);
    EXPECT_NEAR(CalInfoGain2({2, 1}, {1, 1}, 3, 2), 0.01, 0.005);
    EXPECT_NEAR(CalInfoGain2({3, 1}, {0, 1}, 4, 1), 0.22, 0.005);
}

}  // namespace
