# Cross builds, tested under an emulator:
#   make arm64         -> $(BUILD)/arm64-tool/delay-embed (Linux, 64-bit ARM)
#   make test-arm64    the unit tests and the end-to-end tables under qemu-user,
#                      built in $(BUILD)/arm64
# The programs alone (arm64, windows) are built with the tests off, in a
# build directory of their own. For the test builds, GoogleTest is built for
# the target from the sources of Debian's googletest package the first time
# it is needed, and installed inside the build tree
# ($(BUILD)/<target>-gtest/install).
GTEST_SOURCE ?= /usr/src/googletest

ARM64          := $(BUILD)/arm64
ARM64_TOOL     := $(BUILD)/arm64-tool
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
	touch $(1)/install/.done
endef

# $(1): build directory, $(2): toolchain file, $(3): build directory of the
# target's GoogleTest, $(4): further options.
define configure_cross
	$(CMAKE) -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(2) \
	  -DCMAKE_BUILD_TYPE=Release -DDELAY_EMBED_WERROR=$(WERROR) \
	  -DCMAKE_PREFIX_PATH=$(CURDIR)/$(3)/install $(4)
endef


$(ARM64_GTEST)/install/.done:
	$(call build_gtest,$(ARM64_GTEST),$(ARM64_TOOLCHAIN))

$(ARM64)/CMakeCache.txt: $(ARM64_GTEST)/install/.done
	$(call configure_cross,$(ARM64),$(ARM64_TOOLCHAIN),$(ARM64_GTEST))

$(ARM64_TOOL)/CMakeCache.txt:
	$(call configure_tool,$(ARM64_TOOL),-DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN))

arm64: $(ARM64_TOOL)/CMakeCache.txt ## the programs for Linux on 64-bit ARM, in build/arm64-tool
	$(call build_tool,$(ARM64_TOOL))

test-arm64: $(ARM64)/CMakeCache.txt ## the ARM build's tests under qemu-user (build/arm64)
	$(call build_tests,$(ARM64))
	$(call run_tests,$(ARM64))

# Windows, 64-bit, with mingw-w64, tested under Wine:
#   make windows        -> $(BUILD)/windows-tool/delay-embed.exe (static)
#   make test-windows   the Windows unit tests under Wine (built in
#                       $(BUILD)/windows), then the end-to-end tables against
#                       that build's delay-embed.exe, in a Wine prefix of the
#                       build tree ($(BUILD)/windows/wineprefix), created
#                       when missing; one wineserver for the run, stopped at
#                       its end whatever the outcome.
#   make e2e-windows    the end-to-end tables alone.
WINDOWS           := $(BUILD)/windows
WINDOWS_TOOL      := $(BUILD)/windows-tool
WINDOWS_GTEST     := $(BUILD)/windows-gtest
WINDOWS_TOOLCHAIN := $(CURDIR)/cmake/toolchain-x86_64-w64-mingw32.cmake
WINEPREFIX_DIR    := $(CURDIR)/$(WINDOWS)/wineprefix
# A command of Wine in that prefix, with the settings of every test run.
WINE              := $(CURDIR)/mk/wine $(WINEPREFIX_DIR)
# Free space asked for before a prefix is created, in KiB: the prefix takes
# about 700 MB (below), the rest is room to spare.
WINEPREFIX_NEEDS  := 2000000

.PHONY: windows test-windows wineprefix

$(WINDOWS_GTEST)/install/.done:
	$(call build_gtest,$(WINDOWS_GTEST),$(WINDOWS_TOOLCHAIN))

$(WINDOWS)/CMakeCache.txt: $(WINDOWS_GTEST)/install/.done
	$(call configure_cross,$(WINDOWS),$(WINDOWS_TOOLCHAIN),$(WINDOWS_GTEST),-DDELAY_EMBED_WINEPREFIX=$(WINEPREFIX_DIR))

$(WINDOWS_TOOL)/CMakeCache.txt:
	$(call configure_tool,$(WINDOWS_TOOL),-DCMAKE_TOOLCHAIN_FILE=$(WINDOWS_TOOLCHAIN))

windows: $(WINDOWS_TOOL)/CMakeCache.txt ## the Windows programs (.exe), in build/windows-tool
	$(call build_tool,$(WINDOWS_TOOL))

# A fresh prefix takes 694 MiB, which the Windows tests leave as they are
# (du after a fresh creation and after two runs of make test-windows), and
# 7 to 27 s by the machine and its load.
$(WINEPREFIX_DIR)/system.reg:
	@mkdir -p $(WINEPREFIX_DIR)
	@free=$$(df -Pk $(WINEPREFIX_DIR) | awk 'NR == 2 { print $$4 }'); \
	  if [ "$$free" -lt $(WINEPREFIX_NEEDS) ]; then \
	    echo "the Wine prefix needs about 2 GB free in $(WINEPREFIX_DIR); $$((free / 1024)) MB are free" >&2; \
	    exit 1; \
	  fi
	@echo "creating the Wine prefix $(WINEPREFIX_DIR)"
	@$(WINE) wineboot --init >/dev/null 2>&1 && $(WINE) wineserver -w

wineprefix: $(WINEPREFIX_DIR)/system.reg ## create the Wine prefix of the Windows tests

# The end-to-end tables of the Linux harness run against the Windows
# executable, started through Wine ($(BUILD)/windows-e2e is a build for this
# machine that holds only the harness). Their expectations know the target:
# names in drive-letter form, the system's own texts, the endings Windows
# gives; what Wine cannot show is skipped with its reason.
WINDOWS_E2E := $(BUILD)/windows-e2e
WINDOWS_E2E_LAUNCHER := $(WINE) $$(command -v wine)

.PHONY: e2e-windows windows-e2e-harness windows-test-build

# The tool of the test build: the table runs the same executable as the
# unit tests.
windows-test-build: $(WINDOWS)/CMakeCache.txt ## the Windows programs and tests, in build/windows (needs GoogleTest)
	$(call build_tests,$(WINDOWS))

windows-e2e-harness: windows-test-build ## the harness of the end-to-end tables for the Windows build, in build/windows-e2e
	$(CMAKE) -S . -B $(WINDOWS_E2E) -DCMAKE_BUILD_TYPE=Release -DDELAY_EMBED_WERROR=$(WERROR) \
	  -DDELAY_EMBED_E2E_TOOL=$(CURDIR)/$(WINDOWS)/delay-embed.exe \
	  -DDELAY_EMBED_E2E_LAUNCHER="$(WINDOWS_E2E_LAUNCHER)" >/dev/null
	$(CMAKE) --build $(WINDOWS_E2E) -j $(JOBS) --target e2e_tests

# $(1): the ctest runs, each a command of its own, under one wineserver that
# is stopped at the end whatever the outcome (the test programs reach it
# through mk/wine themselves). A first program started alone
# lets Wine's own background processes start before the tests start in
# parallel (parallel first starts were seen to leave a test program
# hanging).
define under_wineserver
	@trap '$(WINE) wineserver -k 2>/dev/null; $(WINE) wineserver -w 2>/dev/null || true' EXIT; \
	  trap 'exit 130' INT TERM; \
	  $(WINE) wineserver -p </dev/null >/dev/null 2>&1; \
	  $(WINE) wine cmd /c exit >/dev/null 2>&1 || true; \
	  status=0; $(1) \
	  exit $$status
endef

# The Windows unit tests under Wine, then the end-to-end tables. A test that
# fails is run once more under the same
# wineserver: under a parallel load Wine was seen to lose a death test's
# child without a trace (once in about fourteen runs); a fault of the tool
# fails both times.
WINDOWS_CTEST_RETRY := --repeat until-pass:2
test-windows: windows-test-build wineprefix windows-e2e-harness ## the Windows tests and the end-to-end tables under Wine
	$(call under_wineserver,\
	  $(CTEST) --test-dir $(WINDOWS) --output-on-failure -j $(JOBS) $(WINDOWS_CTEST_RETRY) || status=$$?; \
	  tests/emulation/skipped-cases $(WINDOWS); \
	  $(CTEST) --test-dir $(WINDOWS_E2E) -L e2e --output-on-failure -j $(JOBS) $(WINDOWS_CTEST_RETRY) || status=$$?; \
	  tests/emulation/skipped-cases $(WINDOWS_E2E);)

# The end-to-end tables alone, with the same retry.
e2e-windows: windows-e2e-harness wineprefix ## the end-to-end tables alone against the Windows build, under Wine
	$(call under_wineserver,\
	  $(CTEST) --test-dir $(WINDOWS_E2E) -L e2e --output-on-failure -j $(JOBS) $(WINDOWS_CTEST_RETRY) || status=$$?; \
	  tests/emulation/skipped-cases $(WINDOWS_E2E);)
