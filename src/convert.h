// The conversion program: any archive file (see archive_reader.h) into a
// training or test file of the trainer's layout, with text labels numbered
// through a label map file that the test file's conversion can reuse.
#ifndef KESTRANE_CONVERT_H
#define KESTRANE_CONVERT_H

namespace kestrane {

// The whole program: kestrane-convert [--labels MAP_FILE] [--dim K]
// [--fill linear] Input_File Output_File. Prints an error's text on standard
// output and returns 1, or prints a summary and returns 0.
int RunConvert(int argc, char** argv);

}  // namespace kestrane

#endif
