# make exhaustive: the fixed-point field against the independent reference
# over all 2^32 binary32 bit patterns, in the release build, on
# EXHAUSTIVE_THREADS threads (default JOBS). Minutes of work: not part of
# `make test`, run it after a change to the field's text.
EXHAUSTIVE_THREADS ?= $(JOBS)

.PHONY: exhaustive

exhaustive: $(RELEASE)/CMakeCache.txt ## the fixed-point field against the reference over all 2^32 patterns
	$(CMAKE) --build $(RELEASE) -j $(JOBS) --target fixed_point_exhaustive
	$(RELEASE)/tests/fixed_point_exhaustive $(EXHAUSTIVE_THREADS)
