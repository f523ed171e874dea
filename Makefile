# Front door of the build: every target configures what it needs itself.
# `make help` lists the targets.
#
# Two kinds of build directory, so that no cache flips between them:
#   $(BUILD)/release, $(BUILD)/sanitize and the cross test builds hold the
#   tests and need GoogleTest;
#   $(BUILD)/tool (and $(BUILD)/windows-tool, $(BUILD)/arm64-tool) hold the
#   programs alone, configured with DELAY_EMBED_TESTS=OFF: `run`, `install`,
#   `package`, `windows`, `package-windows` and `arm64` need a C++ compiler
#   and CMake, nothing more.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
WERROR   ?= OFF
PREFIX   ?= /usr/local
CMAKE    ?= cmake
CTEST    ?= ctest

RELEASE  := $(BUILD)/release
SANITIZE := $(BUILD)/sanitize
TOOL     := $(BUILD)/tool

# The builds below are CMake's own makefiles, run by this make: their
# "Entering directory" lines say nothing here.
MAKEFLAGS += --no-print-directory

.PHONY: all help build run test test-sanitize clean

all: build ## the same as build (what make without a target does)

# The name column is as wide as the longest target name.
help: ## this list
	@echo "make TARGET [JOBS=n] [WERROR=ON] [PREFIX=dir] [DESTDIR=dir] [BUILD=dir]"
	@sed -n 's/^\([a-z0-9][a-z0-9-]*\):.*## \(.*\)$$/\1\t\2/p' $(MAKEFILE_LIST) \
	  | awk -F '\t' '{ name[NR] = $$1; text[NR] = $$2; if (length($$1) > width) width = length($$1) } \
	      END { for (i = 1; i <= NR; i++) printf "  %-" width "s  %s\n", name[i], text[i] }'

# $(1): build directory, $(2): further options. The tests are off, so
# nothing beyond the compiler and CMake is looked for. What CMake says while
# it configures goes to $(1)/configure.log and is shown only when it fails.
define configure_tool
	@mkdir -p $(1)
	@$(CMAKE) -S . -B $(1) -DCMAKE_BUILD_TYPE=Release -DDELAY_EMBED_TESTS=OFF \
	  -DDELAY_EMBED_WERROR=$(WERROR) $(2) > $(1)/configure.log 2>&1 \
	  || { cat $(1)/configure.log >&2; echo "configuring $(1) failed (log: $(1)/configure.log)" >&2; exit 1; }
endef

# $(1): a configured build directory. Its cache keeps the WERROR of the make
# run that configured it; every build first takes the WERROR of this run.
define use_werror
	@$(CMAKE) -DDELAY_EMBED_WERROR=$(WERROR) $(1) > $(1)/configure.log 2>&1 \
	  || { cat $(1)/configure.log >&2; echo "configuring $(1) failed (log: $(1)/configure.log)" >&2; exit 1; }
endef

# $(1): build directory of the programs; every program and page is built
# (the default target), with the build's own lines only for what is
# rebuilt.
define build_tool
	$(call use_werror,$(1))
	@mk/quiet-build $(CMAKE) --build $(1) -j $(JOBS)
endef

# $(1): a build directory with the tests; everything in it is built.
define build_tests
	$(call use_werror,$(1))
	$(CMAKE) --build $(1) -j $(JOBS)
endef

$(RELEASE)/CMakeCache.txt:
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DDELAY_EMBED_WERROR=$(WERROR)

build: $(RELEASE)/CMakeCache.txt ## the programs and the tests in build/release (needs GoogleTest)
	$(call build_tests,$(RELEASE))

$(TOOL)/CMakeCache.txt:
	$(call configure_tool,$(TOOL),-DCMAKE_INSTALL_PREFIX=$(PREFIX))

tool: $(TOOL)/CMakeCache.txt ## the programs alone, in build/tool
	$(call build_tool,$(TOOL))

# The tool's status is make's own: make reports a failed run and ends with 2.
# Scripts that check the status start build/tool/delay-embed themselves.
run: tool ## build the programs quietly in build/tool and start delay-embed
	@exec $(TOOL)/delay-embed

# $(1): a build directory with the tests, $(2): the environment of the run.
# Every case that a test program skipped is listed after the run with its
# reason; the status is ctest's.
define run_tests
	@status=0; $(2) $(CTEST) --test-dir $(1) --output-on-failure -j $(JOBS) || status=$$?; \
	  tests/emulation/skipped-cases $(1); exit $$status
endef

test: build ## the unit and end-to-end tests of the release build
	$(call run_tests,$(RELEASE))

$(SANITIZE)/CMakeCache.txt:
	$(CMAKE) -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDELAY_EMBED_SANITIZE=ON -DDELAY_EMBED_WERROR=$(WERROR)

test-sanitize: $(SANITIZE)/CMakeCache.txt ## the whole suite under AddressSanitizer and UBSan (build/sanitize)
	$(call build_tests,$(SANITIZE))
	$(call run_tests,$(SANITIZE),ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

clean: ## remove every build directory (build/)
	rm -rf $(BUILD)

-include mk/*.mk
