// Replays every input that fuzzing once found to crash a target, so that the
// fault stays mended; and the targets' own seeds, so that they stay sound.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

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
        // A trap ends the process before a trace is shown: the last line
        // names the input.
        fprintf(stderr, "replaying %s\n", input.c_str());
        SCOPED_TRACE(input.string());
        const std::string bytes = ReadFile(input.string());
        CaptureOutput(
            [&] { target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); });
    }
}

// Each target with its folder of fuzz/regressions.
struct Replayed {
    const char* folder;
    Target target;
};

void PrintTo(const Replayed& replayed, std::ostream* out) {
    *out << replayed.folder;
}

class FuzzRegressions : public ::testing::TestWithParam<Replayed> {};

TEST_P(FuzzRegressions, ReplayFolder) {
    ReplayFolder(GetParam().folder, GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions,
                         ::testing::Values(Replayed{"tree_file", kestrane::FuzzTreeFile},
                                           Replayed{"forest_file", kestrane::FuzzForestFile},
                                           Replayed{"training_file", kestrane::FuzzTrainingFile},
                                           Replayed{"training_run", kestrane::FuzzTrainingRun},
                                           Replayed{"archive_file", kestrane::FuzzArchiveFile},
                                           Replayed{"label_map", kestrane::FuzzLabelMap},
                                           Replayed{"picture", kestrane::FuzzPicture}),
                         [](const ::testing::TestParamInfo<Replayed>& info) {
                             return std::string(info.param.folder);
                         });

}  // namespace
