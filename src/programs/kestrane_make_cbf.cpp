// kestrane-make-cbf: writes Cylinder-Bell-Funnel example data in the trainer's format: three
// classes (1 cylinder, 2 bell, 3 funnel) of series of 128 points,
//   cylinder c(t) = (6 + eta) * 1[a,b](t) + eps(t)
//   bell     b(t) = (6 + eta) * 1[a,b](t) * (t - a) / (b - a) + eps(t)
//   funnel   f(t) = (6 + eta) * 1[a,b](t) * (b - t) / (b - a) + eps(t)
// with a uniform in [16, 32], b - a uniform in [32, 96], eta and eps standard
// normal. The generator is the program's own, so a seed gives the same files
// on every machine.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestrane_core.h"
#include "programs/boundary.h"

namespace {

using kestrane::Random;

const int kLength = 128;

std::string Series(Random& rng, int label) {
    const int a = rng.between(16, 32);
    const int b = a + rng.between(32, 96);
    const double height = 6.0 + rng.normal();
    std::string line = std::to_string(label);
    for (int t = 0; t < kLength; t++) {
        double shape = 0;
        if (t >= a && t <= b) {
            if (label == 1) shape = 1;
            if (label == 2) shape = static_cast<double>(t - a) / (b - a);
            if (label == 3) shape = static_cast<double>(b - t) / (b - a);
        }
        char buf[32];
        snprintf(buf, sizeof buf, " %.6f", height * shape + rng.normal());
        line += buf;
    }
    return line + "\n";
}

void WriteSet(FILE* f, Random& rng, int per_class) {
    // Classes take turns, so any leading part of the file holds all three.
    for (int i = 0; i < 3 * per_class; i++)
        fputs(Series(rng, 1 + i % 3).c_str(), f);
}

const char kMakeCbfHelp[] =
    " == Syntax ==\n"
    " kestrane-make-cbf  Train_File  Test_File  [train_per_class] [test_per_class] [seed]\n\n"
    " Writes Cylinder-Bell-Funnel series of 128 points in the trainer's layout: classes 1\n"
    " (cylinder), 2 (bell) and 3 (funnel) in turn; 10 training and 100 test series per class\n"
    " and seed 1 unless given.\n\n"
    " == Options ==\n"
    " --help, -h         this text\n"
    " --version          the version\n\n"
    " == Examples ==\n"
    " kestrane-make-cbf  cbf_train.txt  cbf_test.txt\n"
    " kestrane-make-cbf  cbf_train.txt  cbf_test.txt  30  100  7\n"
    "\n";

[[noreturn]] void Fail(const std::string& text) {
    throw kestrane::Error(1, text);
}

// A whole decimal number from lo to hi, nothing before or after it.
unsigned long long WholeNumber(const char* text, const char* what, unsigned long long lo,
                               unsigned long long hi) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
        Fail(std::string("Error!! ") + what + " must be a whole number from " + std::to_string(lo) +
             " to " + std::to_string(hi) + ".\n");
    }
    return v;
}

int MakeCbf(int argc, char** argv) {
    const kestrane::CommandLine line =
        kestrane::ParseCommandLine(argc, argv, {}, "kestrane-make-cbf");
    const std::vector<std::string>& words = line.positional;
    if (words.size() < 2 || words.size() > 5) throw kestrane::UsageError(kMakeCbfHelp);
    const int train_per_class =
        words.size() > 2
            ? static_cast<int>(WholeNumber(words[2].c_str(), "train_per_class", 1, 1000000))
            : 10;
    const int test_per_class =
        words.size() > 3
            ? static_cast<int>(WholeNumber(words[3].c_str(), "test_per_class", 1, 1000000))
            : 100;
    const uint64_t seed =
        words.size() > 4 ? WholeNumber(words[4].c_str(), "seed", 0, UINT64_MAX) : 1;
    const std::string& train_path = words[0];
    const std::string& test_path = words[1];
    if (kestrane::SameFile(train_path, test_path)) {
        Fail("Error!! Train_File and Test_File name the same file.\n");
    }
    kestrane::CheckOutputPath(train_path);
    kestrane::CheckOutputPath(test_path);
    // Both files are written in full before either replaces what was there,
    // and replace it together; another run on the same files waits.
    kestrane::OutputLock lock({train_path, test_path});
    kestrane::ReplacementFile train, test;
    if (!train.Open(train_path))
        Fail("Error!! Output file " + kestrane::Escaped(train_path) + " can't be opened.\n");
    if (!test.Open(test_path))
        Fail("Error!! Output file " + kestrane::Escaped(test_path) + " can't be opened.\n");
    Random rng(seed);
    WriteSet(train.stream(), rng, train_per_class);
    WriteSet(test.stream(), rng, test_per_class);
    bool ok = train.Finish();
    if (!ok) Fail("Error!! Output file " + kestrane::Escaped(train_path) + " can't be written.\n");
    if (!test.Finish())
        Fail("Error!! Output file " + kestrane::Escaped(test_path) + " can't be written.\n");
    if (!kestrane::CommitTogether({&train, &test})) {
        Fail("Error!! Output file " + kestrane::Escaped(train_path) + " or " +
             kestrane::Escaped(test_path) + " can't be written.\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary("kestrane-make-cbf", kMakeCbfHelp, MakeCbf, argc, argv);
}
