# Fuzzing: `make fuzz-build` configures and builds every libFuzzer target
# with clang in $(BUILD)/fuzz; `make fuzz-smoke` runs each target for
# FUZZ_SECONDS seconds over a fresh copy of its seed corpus
# (tests/fuzz/corpus/<name>/ for the target <name>_fuzz, when it exists) and
# fails if any target reports a finding. Findings and logs stay under
# $(BUILD)/fuzz/smoke/<target>/.
FUZZ_BUILD   := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
# Long enough for quoted strings beyond the 2049-character holding area.
FUZZ_FLAGS   ?= -max_len=8192 -timeout=30
FUZZ_TARGETS := $(patsubst tests/fuzz/%.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))

.PHONY: fuzz-build fuzz-smoke

fuzz-build: ## every libFuzzer target, built with clang in build/fuzz
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DDELAY_EMBED_FUZZ=ON -DDELAY_EMBED_TESTS=OFF -DDELAY_EMBED_WERROR=$(WERROR)
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz-build ## each fuzz target for FUZZ_SECONDS seconds (default 60) over its seeds
	@status=0; \
	for target in $(FUZZ_TARGETS); do \
	  work=$(FUZZ_BUILD)/smoke/$$target; \
	  seeds=tests/fuzz/corpus/$${target%_fuzz}; \
	  rm -rf $$work && mkdir -p $$work/corpus $$work/findings || exit 1; \
	  if [ -d $$seeds ]; then cp -R $$seeds/. $$work/corpus/ || exit 1; fi; \
	  echo "== $$target: $(FUZZ_SECONDS) s"; \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_BUILD)/fuzzers/$$target $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 -artifact_prefix=$$work/findings/ $$work/corpus \
	    >$$work/log 2>&1; \
	  rc=$$?; \
	  if [ $$rc -ne 0 ] || [ -n "$$(ls -A $$work/findings)" ]; then \
	    echo "$$target: finding (exit status $$rc); log: $$work/log"; \
	    tail -n 40 $$work/log; \
	    status=1; \
	  else \
	    grep -E '^stat::(number_of_executed_units|new_units_added)' $$work/log; \
	  fi; \
	done; \
	exit $$status
