/*
 * Hands the command line to RunShow and exits with its result.
 */
#include "show.h"

int main(int argc, char** argv) {
    return kestrane::RunShow(argc, argv);
}
