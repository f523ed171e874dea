# make package-windows -> $(BUILD)/windows-tool/delay-embed-<version>-windows-x86_64.zip
# One folder, delay-embed\, with
#   every program of the Windows build (*.exe),
#   README.txt      the README for Windows users (docs/README-windows.txt),
#   <page>.txt      every manual page man/<page>.1 as plain ASCII text, in
#                   its Windows form (the register windows set to 1: the
#                   examples in cmd and PowerShell, the Windows exit
#                   statuses first, the licence as LICENSE.txt),
#   LICENSE.txt     the licence,
#   sweep.bat, henon.dat   the example sweep over delays and its series,
# every text with Windows line ends (CR LF), so that `type` and Notepad show
# it in any code page. tests/package/check-windows-zip checks the ZIP once it
# is written. (The Windows build's variables come from mk/cross.mk.)
WINDOWS_PACKAGE_VERSION := $(shell grep -m1 -o 'delay-embed VERSION [0-9.]*' CMakeLists.txt | cut -d' ' -f3)
WINDOWS_PACKAGE := $(WINDOWS_TOOL)/delay-embed-$(WINDOWS_PACKAGE_VERSION)-windows-x86_64.zip
WINDOWS_PACKAGE_DIR := $(WINDOWS_TOOL)/package/delay-embed
# groff's ASCII device without escape sequences (-c) and without the
# overstriking that stands for bold (-b) and underlining (-u), no
# hyphenation, and plain stand-ins for the characters it would overstrike or
# lack (mk/man-ascii.tmac): plain characters below 128 only; the pages'
# Windows text (-rwindows=1). A warning of groff (a character it cannot
# draw) stops the package.
MAN_TO_TEXT := groff -man -Tascii -rHY=0 -rwindows=1 -ww -P-c -P-b -P-u mk/man-ascii.tmac
# Line feed to carriage return and line feed.
TO_CRLF := sed 's/$$/\r/'

.PHONY: package-windows

package-windows: windows ## the ZIP for Windows users, build/windows-tool/delay-embed-<version>-windows-x86_64.zip
	rm -rf $(WINDOWS_TOOL)/package $(WINDOWS_PACKAGE)
	mkdir -p $(WINDOWS_PACKAGE_DIR)
	cp $(WINDOWS_TOOL)/*.exe $(WINDOWS_PACKAGE_DIR)/
	$(TO_CRLF) docs/README-windows.txt > $(WINDOWS_PACKAGE_DIR)/README.txt
	$(TO_CRLF) LICENSE > $(WINDOWS_PACKAGE_DIR)/LICENSE.txt
	for page in man/*.1; do \
	  $(MAN_TO_TEXT) $$page > $(WINDOWS_TOOL)/package/page.txt 2> $(WINDOWS_TOOL)/package/page.log \
	    && [ ! -s $(WINDOWS_TOOL)/package/page.log ] || { cat $(WINDOWS_TOOL)/package/page.log >&2; exit 1; }; \
	  $(TO_CRLF) $(WINDOWS_TOOL)/package/page.txt > $(WINDOWS_PACKAGE_DIR)/$$(basename $$page .1).txt || exit 1; \
	done
	rm -f $(WINDOWS_TOOL)/package/page.txt $(WINDOWS_TOOL)/package/page.log
	cp examples/sweep.bat $(WINDOWS_PACKAGE_DIR)/
	$(TO_CRLF) examples/henon.dat > $(WINDOWS_PACKAGE_DIR)/henon.dat
	cd $(WINDOWS_TOOL)/package && $(CMAKE) -E tar cf $(CURDIR)/$(WINDOWS_PACKAGE) --format=zip delay-embed
	tests/package/check-windows-zip $(WINDOWS_PACKAGE) $(WINDOWS_TOOL)
	@echo "package written: $(WINDOWS_PACKAGE)"
