#include "tree_model.h"

int main(int argc, char** argv) {
    return RunClassify(argc, argv);
}
