# Front door of the build: every target configures what it needs itself.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
WERROR   ?= OFF
PREFIX   ?= /usr/local
CMAKE    ?= cmake
CTEST    ?= ctest

RELEASE  := $(BUILD)/release
SANITIZE := $(BUILD)/sanitize

.PHONY: all build run test test-sanitize clean

all: build

$(RELEASE)/CMakeCache.txt:
	$(CMAKE) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DDELAY_EMBED_WERROR=$(WERROR)

build: $(RELEASE)/CMakeCache.txt
	$(CMAKE) -DDELAY_EMBED_WERROR=$(WERROR) $(RELEASE) >/dev/null
	$(CMAKE) --build $(RELEASE) -j $(JOBS)

run: $(RELEASE)/CMakeCache.txt
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target delay-embed
	@exec $(RELEASE)/delay-embed

test: build
	$(CTEST) --test-dir $(RELEASE) --output-on-failure -j $(JOBS)

$(SANITIZE)/CMakeCache.txt:
	$(CMAKE) -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDELAY_EMBED_SANITIZE=ON -DDELAY_EMBED_WERROR=$(WERROR)

test-sanitize: $(SANITIZE)/CMakeCache.txt
	$(CMAKE) -DDELAY_EMBED_WERROR=$(WERROR) $(SANITIZE) >/dev/null
	$(CMAKE) --build $(SANITIZE) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

-include mk/*.mk
