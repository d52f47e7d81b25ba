# Wrapper around CMake. Quick start: `make demo`, `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
# WERROR=ON turns warnings into errors in the host build (CI does).
WERROR ?= OFF

.PHONY: all build test unit demo win32 test-win32 sanitize fuzz bench clean need

all: build

need:
	@scripts/need.sh host

build: need
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

unit: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -E '^e2e_'

demo: build
	@python3 examples/demo.py $(BUILD)/norvo

win32:
	@scripts/need.sh host win32
	@cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw32.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-win32 -j $(JOBS)

# wine is installed before the Win32 build is configured, so the first run
# on a machine without it already runs the unit suites under it.
test-win32:
	@scripts/need.sh host win32 wine
	@$(MAKE) --no-print-directory win32 JOBS=$(JOBS)
	@JOBS=$(JOBS) scripts/test-win32.sh build-win32

sanitize: need
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DNORVO_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j $(JOBS)

fuzz: need
	@scripts/need.sh clang
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_FUZZ=ON -DNORVO_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

bench: need
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DNORVO_BENCH=ON -DNORVO_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@scripts/run-bench.sh build-bench

clean:
	rm -rf build build-win32 build-asan build-fuzz build-bench
