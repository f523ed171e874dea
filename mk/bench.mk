# make bench: the whole-run benchmark and the micro-benchmarks (bench/run).
# BENCH_PAIRS sets the number of tool/floor pairs per job shape.
.PHONY: bench
bench: ## the whole-run benchmark and the micro-benchmarks (bench/run, build/bench)
	bench/run $(BENCH_PAIRS)
