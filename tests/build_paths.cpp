/*
 * Holds the executable and source-tree paths, taken from compile-time definitions.
 */
#include "build_paths.h"

namespace testing::build_paths {
const char* const exe = TAMRO_EXE_PATH;
const char* const source_dir = TAMRO_SOURCE_PATH;
}  // namespace testing::build_paths
