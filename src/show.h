// The picture program: a tree file and the training file it was grown on,
// drawn as one SVG file.
#ifndef KESTRANE_SHOW_H
#define KESTRANE_SHOW_H

namespace kestrane {

// The whole program: kestrane-show Tree_File Train_Data [Number_of_Instance]
// [output_svg_file]. Prints an error's text on standard output and returns 1.
int RunShow(int argc, char** argv);

}  // namespace kestrane

#endif
