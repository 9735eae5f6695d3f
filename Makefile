# The two commands of the README:
#   make play   set up, build, and play the bundled demo world in this terminal
#   make test   set up, build, and run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build play test clean

all: build

deps:
	@./tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

play: build
	@cd $(BUILD)/worlds 2>/dev/null && exec ../qor DEMO || exec ./$(BUILD)/qor

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@if [ -x tests/fuzz/run.sh ]; then tests/fuzz/run.sh; fi

clean:
	rm -rf $(BUILD)
