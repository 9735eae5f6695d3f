# The two commands of the README:
#   make play   set up, build and play the bundled demo world (a window on a
#               desktop, else this terminal)
#   make test   set up, build everything and run every test
# and `make deb`, the Debian package (in build-deb/).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
export JOBS CMAKE_FLAGS

.PHONY: all build play test deb clean

all: build

build:
	@./tools/install-deps.sh test
	@./tools/quiet-build.sh $(BUILD) test

# Only the game's programs and what playing needs; the log only on failure.
play:
	@./tools/install-deps.sh play
	@./tools/quiet-build.sh $(BUILD) play
	@exec $(BUILD)/qor --demo

test:
	@./tools/install-deps.sh test
	@./tools/quiet-build.sh $(BUILD) test
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@if [ -x tests/fuzz/run.sh ]; then tests/fuzz/run.sh; fi

deb:
	@./tools/install-deps.sh package
	@CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr" ./tools/quiet-build.sh build-deb package
	@cd build-deb && cpack -G DEB >cpack.log 2>&1 || (cat cpack.log; exit 1)
	@ls build-deb/*.deb

clean:
	rm -rf $(BUILD) build-deb
