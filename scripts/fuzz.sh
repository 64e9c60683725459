#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 (libFuzzer, AddressSanitizer, UBSan), writes their seed
# corpus with our own firmware generator, and runs each target for a while, one after the other.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]   (30 s and every target by default)
# A finding stops the script with a failure; the input that caused it is kept in
# build/fuzz/findings/<target>/. The corpus each run grows is kept in build/fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(firmware_file_fuzzer packet_reports_fuzzer flash_reports_fuzzer transcript_reader_fuzzer
             capture_reader_fuzzer)
fi

scripts/setup-deps.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
build/fuzz/fuzz/brivon-fuzz-seeds build/fuzz/seeds
# The targets write their firmware file into the temporary directory: keep it in the build.
export TMPDIR="$PWD/build/fuzz/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

for t in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
    echo "== $t: ${seconds} s"
    log="build/fuzz/findings/$t/last-run.log"
    status=0
    # A transcript's lines may be longer than the reader takes (8 KiB): its inputs may be too.
    max_len=4096
    if [ "$t" = transcript_reader_fuzzer ]; then max_len=20000; fi
    # A capture's header and a few dozen frames of a pad's exchange.
    if [ "$t" = capture_reader_fuzzer ]; then max_len=16384; fi
    build/fuzz/fuzz/"$t" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t/" \
        "build/fuzz/corpus/$t" "build/fuzz/seeds/$t" >"$log" 2>&1 || status=$?
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==|SUMMARY|guarantee broken|Test unit written)' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz: finding in $t (exit $status), see $log and build/fuzz/findings/$t/" >&2
        exit 1
    fi
done
