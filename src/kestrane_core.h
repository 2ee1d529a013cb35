// The core library of Kestrane as its front ends (the programs, the Python
// module, the fuzz targets) use it: the trainer and the trees it grows, the
// tree and forest models with their files and pictures, the readers of
// training and archive files, label maps, and output files written whole.
//
//   util/   errors, number tokens, output paths checked, the seeded generator of the
//           example data
//   io/     series and archive readers, label maps, output files
//   core/   the trainer (core/trainer.h; its stages are its own)
//   model/  trees and forests read back, routed, explained, drawn
#ifndef KESTRANE_CORE_LIBRARY_H
#define KESTRANE_CORE_LIBRARY_H

#include "core/memory.h"
#include "core/thread_state.h"
#include "core/trainer.h"
#include "io/archive_reader.h"
#include "io/label_map.h"
#include "io/output_files.h"
#include "io/series_reader.h"
#include "model/drawn_picture.h"
#include "model/drawn_tree.h"
#include "model/explain.h"
#include "model/forest.h"
#include "model/forest_picture.h"
#include "model/model_file.h"
#include "model/tree_model.h"
#include "model/tree_picture.h"
#include "util/errors.h"
#include "util/numbers.h"
#include "util/output_path.h"
#include "util/splitmix.h"
#include "util/text.h"

#endif
