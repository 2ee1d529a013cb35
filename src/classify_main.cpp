// The classifier's process boundary: an error ends it with its text and
// status 1.
#include <cstdio>
#include <new>

#include "classify.h"
#include "errors.h"

int main(int argc, char** argv) {
    try {
        return kestrane::RunClassify(argc, argv);
    } catch (const kestrane::Error& e) {
        fputs(e.what(), stdout);
    } catch (const std::bad_alloc&) {
        fputs("Error!! Memory can't be allocated!!!\n\n", stdout);
    }
    fflush(stdout);
    return 1;
}
