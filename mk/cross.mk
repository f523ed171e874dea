# Cross builds, tested under an emulator:
#   make arm64         -> $(BUILD)/arm64/delay-embed      (Linux, 64-bit ARM)
#   make test-arm64    the unit tests and the end-to-end tables under qemu-user
# GoogleTest is built for the target from the sources of Debian's googletest
# package the first time a cross build needs it, and installed inside the
# build tree ($(BUILD)/<target>-gtest/install).
GTEST_SOURCE ?= /usr/src/googletest

ARM64          := $(BUILD)/arm64
ARM64_GTEST    := $(BUILD)/arm64-gtest
ARM64_TOOLCHAIN := $(CURDIR)/cmake/toolchain-aarch64-linux-gnu.cmake

.PHONY: arm64 test-arm64

# $(1): build directory of GoogleTest, $(2): toolchain file.
define build_gtest
	$(CMAKE) -S $(GTEST_SOURCE) -B $(1)/build -DCMAKE_TOOLCHAIN_FILE=$(2) \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
	  -DCMAKE_INSTALL_PREFIX=$(CURDIR)/$(1)/install >/dev/null
	$(CMAKE) --build $(1)/build -j $(JOBS) >/dev/null
	$(CMAKE) --install $(1)/build >/dev/null
	@echo "GoogleTest for the target installed in $(1)/install"
endef

$(ARM64_GTEST)/install/.done:
	$(call build_gtest,$(ARM64_GTEST),$(ARM64_TOOLCHAIN))
	touch $@

$(ARM64)/CMakeCache.txt: $(ARM64_GTEST)/install/.done
	$(CMAKE) -S . -B $(ARM64) -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DDELAY_EMBED_WERROR=$(WERROR) \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(ARM64_GTEST)/install

arm64: $(ARM64)/CMakeCache.txt
	$(CMAKE) -DDELAY_EMBED_WERROR=$(WERROR) $(ARM64) >/dev/null
	$(CMAKE) --build $(ARM64) -j $(JOBS) --target delay-embed

test-arm64: $(ARM64)/CMakeCache.txt
	$(CMAKE) -DDELAY_EMBED_WERROR=$(WERROR) $(ARM64) >/dev/null
	$(CMAKE) --build $(ARM64) -j $(JOBS)
	@status=0; $(CTEST) --test-dir $(ARM64) --output-on-failure -j $(JOBS) || status=$$?; \
	  tests/emulation/skipped-cases $(ARM64); exit $$status
