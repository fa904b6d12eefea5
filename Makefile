# The two commands of the README:
#   make demo   bootstrap, build, and show Torvik finding the lab's devices
#   make test   bootstrap, build every preset, run every test (what CI runs)
SHELL := /bin/bash
.ONESHELL:
.SHELLFLAGS := -euo pipefail -c

JOBS ?= $(shell nproc)

.PHONY: test demo bootstrap native asan fuzz windows package test-native test-asan test-fuzz test-windows clean

bootstrap:
	tools/bootstrap

# The native build, and its package (build/packages/torvik_<version>_<arch>.deb).
native: bootstrap
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)
	cmake --build --preset native --target package >/dev/null

asan: bootstrap
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

fuzz: bootstrap
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# The cross build, and its packages (build/packages/Torvik-<version>-win64-setup.exe and -win64.zip).
windows: bootstrap
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	cmake --build --preset windows --target package >/dev/null

# Every package, in build/packages; the tests of the native and windows presets test them (label package).
package: native windows

test-native: native
	ctest --preset native -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

test-fuzz: fuzz
	tools/run-fuzzers build/fuzz

# Unit tests under Wine; the lab tests under Wine take the simulator and the reference command line from
# the native build. One test at a time: two GUI tests side by side can be given the same X display (Xvfb
# -displayfd tells displays apart only within one network namespace).
test-windows: windows native
	ctest --preset windows

test: test-native test-asan test-fuzz test-windows

demo: native windows
	tools/demo

clean:
	rm -rf build
