// The fuzz targets' bodies, shared by the libFuzzer programs and by the test
// that replays the regression corpus. Each takes any bytes; a crash, a
// sanitizer report or a trap is a finding.
#ifndef KESTRANE_FUZZ_TARGETS_H
#define KESTRANE_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

namespace kestrane {

// The bytes as a tree file, then a few series classified with it.
void FuzzTreeFile(const uint8_t* data, size_t size);
// The bytes as a forest file, then a few series classified with it; a forest
// that reads must write back as the same forest.
void FuzzForestFile(const uint8_t* data, size_t size);
// The bytes as a training file of three classes, one series per line.
void FuzzTrainingFile(const uint8_t* data, size_t size);
// A whole small training run on the bytes as a training file; the tree it
// grows must read back as a tree file.
void FuzzTrainingRun(const uint8_t* data, size_t size);
// The bytes after the first as an archive file (.ts, .arff, delimited), read
// record by record; the first byte gives the options: its low two bits the
// dimension (0 to 3), the next one fill_linear, the one after every
// dimension (the low two bits then aside). The digits '0' to '9' and '<'
// name them in text: '1' dimension 1, '4' fill_linear, '5' both, '8' every
// dimension, '<' every dimension and fill_linear. Every record must keep the
// reader's promises.
void FuzzArchiveFile(const uint8_t* data, size_t size);
// The bytes as a label map file; a map that reads must write back as itself.
void FuzzLabelMap(const uint8_t* data, size_t size);
// The bytes as a tree file, then, after the first line "--", as its training
// file; their picture must be described with a text error or drawn as a well
// formed SVG file, and the thinning of each series keep its promise.
void FuzzPicture(const uint8_t* data, size_t size);

}  // namespace kestrane

#endif
