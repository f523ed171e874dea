# make package-windows -> $(BUILD)/windows/delay-embed-<version>-windows-x86_64.zip
# with delay-embed.exe, the README and the manual page as UTF-8 text, both
# texts with Windows line ends. (The Windows build's variables come from
# mk/cross.mk.)
WINDOWS_PACKAGE_VERSION := $(shell grep -m1 -o 'delay-embed VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
WINDOWS_PACKAGE := $(BUILD)/windows/delay-embed-$(WINDOWS_PACKAGE_VERSION)-windows-x86_64.zip

.PHONY: package-windows

package-windows: windows
	rm -rf $(BUILD)/windows/package $(WINDOWS_PACKAGE)
	mkdir -p $(BUILD)/windows/package/delay-embed
	cp $(BUILD)/windows/delay-embed.exe $(BUILD)/windows/package/delay-embed/
	sed 's/$$/\r/' README.md > $(BUILD)/windows/package/delay-embed/README.md
	groff -man -Tutf8 -P-c -P-b -P-u man/delay-embed.1 | sed 's/$$/\r/' \
	  > $(BUILD)/windows/package/delay-embed/delay-embed.txt
	cd $(BUILD)/windows/package && $(CMAKE) -E tar cf $(CURDIR)/$(WINDOWS_PACKAGE) --format=zip delay-embed
	@echo "package written: $(WINDOWS_PACKAGE)"
