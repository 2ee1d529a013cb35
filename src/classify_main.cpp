// The classifier's process boundary.
#include "classify.h"
#include "program_boundary.h"

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary(kestrane::RunClassify, argc, argv);
}
