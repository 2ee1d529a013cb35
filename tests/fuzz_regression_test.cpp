// Replays every input that fuzzing once found to crash a target, so that the
// fault stays mended; and the targets' own seeds, so that they stay sound.
#include <algorithm>
#include <filesystem>

#include "../fuzz/fuzz_targets.h"
#include "test_util.h"

using testutil::CaptureOutput;
using testutil::ReadFile;

namespace {

typedef void (*Target)(const uint8_t*, size_t);

void ReplayFolder(const std::string& name, Target target) {
    const std::filesystem::path folder = std::filesystem::path(KESTRANE_FUZZ_DIR) / name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::string bytes = ReadFile(input.string());
        CaptureOutput(
            [&] { target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); });
    }
}

TEST(FuzzRegressions, TreeFile) {
    ReplayFolder("tree_file", kestrane::FuzzTreeFile);
}

TEST(FuzzRegressions, ForestFile) {
    ReplayFolder("forest_file", kestrane::FuzzForestFile);
}

TEST(FuzzRegressions, TrainingFile) {
    ReplayFolder("training_file", kestrane::FuzzTrainingFile);
}

TEST(FuzzRegressions, TrainingRun) {
    ReplayFolder("training_run", kestrane::FuzzTrainingRun);
}

}  // namespace
