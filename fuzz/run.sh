#!/usr/bin/env bash
# Fuzzes each target for a while (default 60 s each): the binary
# configuration reader, the debug server's request handling and the
# handling of a request line of quibsim's monitor socket.
#   fuzz/run.sh [seconds] [target...]      e.g. fuzz/run.sh 600 debug_request
# Builds the fuzz preset (Clang, ASan + UBSan, the library instrumented for
# coverage), seeds each target from its kept corpus (fuzz/corpus/<target>;
# the configuration reader also from the compiled configuration), and writes
# new inputs to a scratch directory. An input that crashes is stored in
# fuzz/corpus/<target>/ (commit it: the unit tests replay those
# directories) and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-${FUZZ_SECONDS:-60}}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(binary_reader debug_request monitor_line)
BUILD=${FUZZ_BUILD_DIR:-build/fuzz}

[ -f "$BUILD/build.ninja" ] || cmake --preset fuzz -B "$BUILD" > /dev/null
for t in "${TARGETS[@]}"; do cmake --build "$BUILD" --target "${t}_fuzz" > /dev/null; done
# Without coverage instrumentation in the library the fuzzer sees only the
# harness's edges and mutates blindly: every object of the library that
# defines a function must carry libFuzzer's counters.
uninstrumented() {
  local defining instrumented
  defining=$(nm -A --defined-only "$1" 2>/dev/null | awk '$(NF-1) ~ /^[TW]$/ {split($1, p, ":"); print p[2]}')
  instrumented=$(readelf -SW "$1" | awk '/^File: /{m=$2; sub(/^.*\(/, "", m); sub(/\)$/, "", m)}
                                        /__sancov_cntrs/{print m}')
  comm -23 <(sort -u <<< "$defining") <(sort -u <<< "$instrumented")
}
ARCHIVES=("$BUILD/kav/libquib_static.a")
[[ " ${TARGETS[*]} " == *" monitor_line "* ]] && ARCHIVES+=("$BUILD/tools/quibsim/libquibsim_monitor.a")
for archive in "${ARCHIVES[@]}"; do
  blind=$(uninstrumented "$archive")
  if [ -n "$blind" ]; then
    echo "fuzz/run.sh: objects of $archive without coverage instrumentation:" $blind >&2
    exit 1
  fi
done
# The compiled configuration is a welcome seed, not a must.
cmake --build "$BUILD" --target config_files > /dev/null 2>&1 || echo "fuzz/run.sh: config seeds not built, corpus only"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for t in "${TARGETS[@]}"; do
  CORPUS=fuzz/corpus/$t
  mkdir -p "$WORK/$t"
  SEEDS=("$CORPUS")
  [ "$t" = binary_reader ] && [ -d "$BUILD/config" ] && SEEDS+=("$BUILD/config")
  echo "== ${t}_fuzz, $SECONDS_TO_RUN s"
  set +e
  "$BUILD/fuzz/${t}_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$CORPUS/crash-" -print_final_stats=1 "$WORK/$t" "${SEEDS[@]}" 2> "$WORK/$t.log"
  rc=$?
  set -e
  # Coverage (cov: edges reached) when the seeds are read and at the end, speed.
  grep -E "^INFO: Loaded|^#[0-9]+[[:space:]]+(INITED|DONE)|stat::(number_of_executed_units|average_exec_per_sec)" \
    "$WORK/$t.log" || true
  grep -E "ERROR|SUMMARY" "$WORK/$t.log" || true
  if [ $rc -ne 0 ]; then
    tail -50 "$WORK/$t.log"
    echo "${t}_fuzz failed (rc=$rc); the input is in $CORPUS/" >&2
    exit $rc
  fi
done
