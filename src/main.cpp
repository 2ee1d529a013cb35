#include "Kestrane.h"

int main(int argc, char** argv) {
    return RunKestrane(argc, argv);
}
