# The two commands of the README:
#   make play   set up, build and play the bundled demo world (a window on a
#               desktop, else this terminal)
#   make test   set up, build everything and run every test
# and `make docs`, the README's pictures (build/docs/screenshot.png and
# demo.gif, the demo world's route as an animated GIF), `make deb`, the
# Debian package (in build-deb/), `make web`, the web page (a static site in
# build-web/site/), `make web-serve`, which serves it on 127.0.0.1, and
# `make web-zip` and `make web-single` (docs/web.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Warnings are errors in every tree make builds (a plain cmake build only
# shows them).
override CMAKE_FLAGS += -DQOR_WERROR=ON
export JOBS CMAKE_FLAGS
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

# The sanitizer builds of `make test`: the whole test suite with
# AddressSanitizer and UndefinedBehaviorSanitizer (leak checks on, the first
# report fails), and the tests with threads (the audio thread, the paced
# output, the terminal host under a pseudo-terminal) with ThreadSanitizer.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= ^(AudioRealtime|AudioWav|HostOnPty|QorOnPty)\.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

WEB_BUILD ?= build-web
VERSION := $(shell sed -n 's/^project.qor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WEB_PORT ?= 8000
# emcc's JavaScript tools look for acorn among Debian's Node.js modules.
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: all build play docs test test-asan test-tsan fuzz-long deb web web-site web-serve web-zip \
	web-single clean

all: build

build:
	@./tools/install-deps.sh test
	@./tools/quiet-build.sh $(BUILD) test

# Only the game's programs and what playing needs; the log only on failure.
play:
	@./tools/install-deps.sh play
	@./tools/quiet-build.sh $(BUILD) play
	@exec $(BUILD)/qor --demo

docs:
	@./tools/install-deps.sh play
	@./tools/quiet-build.sh $(BUILD) docs
	@ls $(BUILD)/docs/screenshot.png $(BUILD)/docs/demo.gif

test:
	@./tools/install-deps.sh test
	@./tools/quiet-build.sh $(BUILD) test
	@$(MAKE) --no-print-directory web-site
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@$(MAKE) --no-print-directory test-asan test-tsan
	@if [ -x tests/fuzz/run.sh ]; then tests/fuzz/run.sh; fi

deb:
	@./tools/install-deps.sh package
	@# Debian's hardening flags (dpkg-buildflags), read when build-deb is
	@# first configured.
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
		CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
		LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
		CMAKE_FLAGS="$(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr" ./tools/quiet-build.sh build-deb package
	@cd build-deb && cpack -G DEB >cpack.log 2>&1 || (cat cpack.log; exit 1)
	@./tools/check-deb.sh build-deb/qor_*.deb >/dev/null
	@# Debian's own checks: no error and no warning.
	@lintian --fail-on error,warning build-deb/qor_*.deb
	@ls build-deb/*.deb

# The web page: the game compiled by emscripten, with the demo world and its
# tune from the native build.
web:
	@./tools/install-deps.sh web
	@./tools/quiet-build.sh $(BUILD) play
	@$(MAKE) --no-print-directory web-site
	@echo "The web page is in $(WEB_BUILD)/site/ (make web-serve serves it)"

web-site:
	@$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=MinSizeRel -DQOR_WERROR=ON \
		-DQOR_DEMO_DIR=$(CURDIR)/$(BUILD)/worlds -DQOR_ICON_DIR=$(CURDIR)/$(BUILD)/data/icons >$(WEB_BUILD).log 2>&1 || (cat $(WEB_BUILD).log; exit 1)
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j$(JOBS) >>$(WEB_BUILD).log 2>&1 || (tail -n 60 $(WEB_BUILD).log; exit 1)

# The site served as a static host should serve it (compressed, the right
# types, revalidated), the site as a zip for a game-hosting site (checked),
# and the page as one file that plays from file:// (docs/web.md).
web-serve: web
	@./tools/web/serve.py --port $(WEB_PORT) $(WEB_BUILD)/site

web-zip: web
	@./tools/web/make_zip.py --check $(WEB_BUILD)/qor-web-$(VERSION).zip

web-single: web
	@echo "The page as one file: $(WEB_BUILD)/qor.html"

# The fuzzers for longer than make test's 20 seconds each (5 minutes unless
# FUZZ_SECONDS says), before a submission.
fuzz-long:
	@./tools/install-deps.sh test
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-300} tests/fuzz/run.sh

# The sanitizer trees build everything with the test tools (make test has
# installed them).
test-asan:
	@cmake -S . -B $(ASAN_BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DQOR_SANITIZE=address >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS) >$(ASAN_BUILD).log 2>&1 || (tail -n 60 $(ASAN_BUILD).log; exit 1)
	@$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

test-tsan:
	@cmake -S . -B $(TSAN_BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DQOR_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target qor test_frontend test_program >$(TSAN_BUILD).log 2>&1 || (tail -n 60 $(TSAN_BUILD).log; exit 1)
	@$(SANITIZER_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) -R '$(TSAN_TESTS)'

clean:
	rm -rf $(BUILD) build-deb $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz $(WEB_BUILD)
