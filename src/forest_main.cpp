// The forest program's process boundary.
#include "forest_program.h"
#include "program_boundary.h"

int main(int argc, char** argv) {
    return kestrane::RunAtBoundary(kestrane::RunForest, argc, argv);
}
