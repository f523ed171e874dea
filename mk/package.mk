# Installing and packaging the programs, built with the tests off in
# $(TOOL) (build/tool).
#   make install [PREFIX=/usr/local] [DESTDIR=/staging]
#   make package    -> $(TOOL)/delay-embed_<version>_<arch>.deb
# Both build the default target (every program and manual page) and take
# whatever CMake's install rules name.
CPACK ?= cpack

.PHONY: install package

install: tool ## install the programs, manual pages and copyright under PREFIX (default /usr/local)
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(TOOL) --prefix "$(PREFIX)"

package: tool ## the Debian package, build/tool/delay-embed_<version>_<arch>.deb
	rm -f $(TOOL)/delay-embed_*.deb
	cd $(TOOL) && $(CPACK) -G DEB
	@for deb in $(TOOL)/delay-embed_*.deb; do echo "package written: $$deb"; done
