#pragma once
// Where the built program and the source tree are, for tests and benchmarks.
// The paths are compiled into build_paths.cpp alone, so every other test
// source compiles the same in any checkout and a compiler cache can share it.
namespace testing::build_paths {
extern const char* const exe;
extern const char* const source_dir;
}  // namespace testing::build_paths

#define TAMRO_EXE (::testing::build_paths::exe)
#define TAMRO_SOURCE_DIR (::testing::build_paths::source_dir)
