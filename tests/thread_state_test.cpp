// What each thread keeps of its own: its draws and where its progress goes.
#include <thread>

#include "test_util.h"

namespace {

TEST(DrawStream, GivesWhatRandGivesAfterSrand) {
    for (unsigned seed : {0u, 1u, 7u, 12345u, 4294967295u}) {
        std::srand(seed);
        std::vector<int> expected(5000);
        for (int& v : expected)
            v = std::rand();
        DrawStream stream(seed);
        std::srand(seed + 1);  // the C library's own state is not the stream's
        for (size_t i = 0; i < expected.size(); i++)
            ASSERT_EQ(NextDraw(), expected[i]) << "seed " << seed << " draw " << i;
    }
    // Without a stream, the draws are rand's again.
    std::srand(3);
    const int first = std::rand();
    std::srand(3);
    EXPECT_EQ(NextDraw(), first);
}

TEST(DrawStream, ThreadsFollowTheirOwnStreams) {
    std::srand(21);
    std::vector<int> expected(1000);
    for (int& v : expected)
        v = std::rand();
    std::vector<std::vector<int>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&got, t] {
            DrawStream stream(21);
            for (int i = 0; i < 1000; i++)
                got[t].push_back(NextDraw());
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& g : got)
        EXPECT_EQ(g, expected);
}

TEST(Progress, GoesToStandardOutputUnlessQuiet) {
    EXPECT_EQ(testutil::CaptureOutput([] { Progress("node %d\n", 3); }), "node 3\n");
    SetProgressQuiet(true);
    EXPECT_EQ(testutil::CaptureOutput([] { Progress("node %d\n", 3); }), "");
    SetProgressQuiet(false);
}

}  // namespace
