// The classification program: applies a tree file to a labelled test file,
// prints the confusion matrix and the accuracy, and can write the predicted
// labels.
#ifndef KESTRANE_CLASSIFY_H
#define KESTRANE_CLASSIFY_H

namespace kestrane {

// The whole program. Returns 0; a failure is thrown as a kestrane::Error
// whose text the caller prints.
int RunClassify(int argc, char** argv);

}  // namespace kestrane

#endif
