# Sourced by the benchmark scripts. With BENCH_TABLE naming a file (bench/run sets it), each
# figure is also appended to it as one tab-separated row:
#   figure, Pellix, Pellix peak memory, peer, peer's figure, peer's peak memory, ratio, target, met
# "-" stands where there is nothing to show.
table_row() {
    [ -n "${BENCH_TABLE:-}" ] || return 0
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$BENCH_TABLE"
}

# KiB as MiB with one decimal.
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
