# tamro — build, run and test. `make run` and `make test` do all set-up
# themselves (packages, npm, UI build, CMake build).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps ui configure build run test test-backend test-ui bench sanitize clean

all: build

deps:
	@./scripts/install-deps

ui: deps
	@cd ui && npm run --silent build

configure: ui
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@ninja -C $(BUILD) -j $(JOBS)

# The window when there is a display; otherwise the local server, whose URL
# (with its access token) is printed.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then exec $(BUILD)/tamro; \
	 else echo "No display: serving on 127.0.0.1 instead (open the URL below)."; exec $(BUILD)/tamro serve; fi

test: build test-backend test-ui

test-backend:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Vitest for the page's logic, then the browser tests: headless Chromium
# against the freshly built $(BUILD)/tamro serve (screenshots land in
# ui/test-output/e2e).
test-ui: build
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
