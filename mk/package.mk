# Installing and packaging the release build.
#   make install [PREFIX=/usr/local] [DESTDIR=/staging]
#   make package    -> $(RELEASE)/delay-embed_<version>_<arch>.deb
CPACK ?= cpack

.PHONY: install package

# Only the binary (and with it the compressed manual page) is built: an
# install does not need the test programs.
install: $(RELEASE)/CMakeCache.txt
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target delay-embed
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(RELEASE) --prefix "$(PREFIX)"

package: $(RELEASE)/CMakeCache.txt
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target delay-embed
	rm -f $(RELEASE)/delay-embed_*.deb
	cd $(RELEASE) && $(CPACK) -G DEB
	@for deb in $(RELEASE)/delay-embed_*.deb; do echo "package written: $$deb"; done
