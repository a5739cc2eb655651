#!/bin/sh
# A long seeded crash run: `tamro call` killed with SIGKILL many times over a
# mixed stream of documents, the store checked after every kill (the same
# sweep `make test` runs with about 20 kills), then the fault sweeps.
#
#   bench/crash_soak.sh [BUILD_DIR] [KILLS] [SEED]
#
# Defaults: build, 300 kills, seed from the clock (printed, so a failing run
# can be repeated).
set -eu
build=${1:-build}
kills=${2:-300}
seed=${3:-$(date +%s)}
tests="$build/tamro_tests"
[ -x "$tests" ] || { echo "no $tests: build the tests first (make build)" >&2; exit 2; }
echo "crash soak: $kills kills, seed $seed"
TAMRO_CRASH_KILLS=$kills TAMRO_CRASH_SEED=$seed TAMRO_LOG=off \
  "$tests" --gtest_filter='CrashSweep.*' --gtest_brief=1
TAMRO_FAULT_VERBOSE=1 TAMRO_LOG=off "$tests" --gtest_filter='*FaultSweep*' --gtest_brief=1
