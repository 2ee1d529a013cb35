// The forest program: grows a forest of shapelet trees on a training file on
// all cores, reports each tree and the out-of-bag estimate, and writes the
// forest file.
#ifndef KESTRANE_FOREST_PROGRAM_H
#define KESTRANE_FOREST_PROGRAM_H

namespace kestrane {

// The whole program. Returns 0; a failure is thrown as a kestrane::Error
// whose text the caller prints.
int RunForest(int argc, char** argv);

}  // namespace kestrane

#endif
