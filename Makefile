# tamro — build, run and test. `make run` and `make test` do all set-up
# themselves (packages, npm, UI build, CMake build), and only the work that
# is left: run again with nothing changed, they build nothing.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps ui configure build program test-programs run test test-backend test-ui bench sanitize clean

all: build

deps:
	@./scripts/install-deps

# The front end (ui/dist), built again only when something it is built from
# is newer: its sources, its configuration, the lock file of its packages or
# the medicine list whose size the page quotes. Otherwise ui/dist is left as
# it is, and with it the embedded page and everything linked with it.
UI_INPUTS := $(shell find ui/src ui/public -type f 2>/dev/null) ui/index.html ui/package.json \
	ui/package-lock.json ui/tsconfig.json ui/tsconfig.node.json ui/vite.config.ts catalog/medicines.csv

ui/dist/index.html: $(UI_INPUTS) | deps
	@cd ui && npm run --silent build

ui: ui/dist/index.html

# CMake runs when the build folder is new, when CMAKE_ARGS differ from the
# last run's, or when the build embedded the placeholder page (configured
# before ui/dist existed). Otherwise Ninja re-runs it itself when a
# CMakeLists.txt or the set of embedded files changes.
CONFIGURE_ARGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: ui
	@if [ ! -f $(BUILD)/build.ninja ] || grep -qs placeholder-ui $(BUILD)/embed_ui.S || \
	    [ "$$(cat $(BUILD)/.configure-args 2>/dev/null)" != '$(CONFIGURE_ARGS)' ]; then \
	  cmake -S . -B $(BUILD) $(CONFIGURE_ARGS) >/dev/null && printf '%s\n' '$(CONFIGURE_ARGS)' > $(BUILD)/.configure-args; \
	fi

# Everything: the program, the tests and the benchmarks.
build: configure
	@ninja -C $(BUILD) -j $(JOBS)

# The program alone (what `make run` runs), and with the test program.
program: configure
	@ninja -C $(BUILD) -j $(JOBS) tamro

test-programs: configure
	@ninja -C $(BUILD) -j $(JOBS) tamro tamro_tests

# The window when there is a display; otherwise the local server, whose URL
# (with its access token) is printed.
run: program
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/tamro; \
	 else echo "No display: serving on 127.0.0.1 instead (open the URL below)."; exec $(BUILD)/tamro serve; fi

test: test-backend test-ui

# Everything is built (the benchmarks too, so that they keep compiling);
# with nothing changed Ninja has no work to do.
test-backend: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Vitest for the page's logic, then the browser tests: headless Chromium
# against the freshly built $(BUILD)/tamro serve (screenshots land in
# ui/test-output/e2e).
test-ui: program
	@cd ui && npm run --silent test
	@cd ui && TAMRO_EXE="$(abspath $(BUILD))/tamro" TAMRO_E2E_WHOLE_RUN=1 npm run --silent test:e2e

bench: build
	@$(BUILD)/tamro_bench --benchmark_min_time=0.2

# The backend tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (a Debug build, so the internal checks run too). SANITIZE_TESTS, a CTest
# regex, runs only the tests it names (CI runs the fault and crash sweeps
# and the dispatcher fuzz this way).
# LeakSanitizer is on: memory never freed fails the test, in the test
# program and in the tamro processes it starts (all but the window, whose
# WebKitGTK threads LeakSanitizer cannot scan; tests/window_test.cpp).
# tests/lsan.supp lists the only leaks let through, memory that system
# libraries keep for the life of the process. An undefined behaviour report
# stops the process (the build does not recover from them), so it fails the
# test too.
SANITIZE_TESTS ?=
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize: ui
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMRO_SANITIZE=ON -DTAMRO_WINDOW=ON $(CMAKE_ARGS) >/dev/null
	@ninja -C $(ASAN_BUILD) -j $(JOBS) tamro tamro_tests
	@cd $(ASAN_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 1800 $(if $(SANITIZE_TESTS),-R '$(SANITIZE_TESTS)')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) ui/dist
