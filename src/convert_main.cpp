/*
 * Passes the command line to RunConvert and returns its result as the exit status.
 */
#include "convert.h"

int main(int argc, char** argv) {
    return kestrane::RunConvert(argc, argv);
}
