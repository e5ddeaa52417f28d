#!/usr/bin/env bash
# Runs every fuzz target (each fuzz/<target>_fuzz.cpp) of a fuzz build for a bounded time, two at
# a time, from its seed corpus in fuzz/corpus/<target>/ when it has one (else from nothing). A
# target that was not built or did not run fails the run, named. New inputs and every artifact land in the build folder; a
# crash, a time-out, a memory overrun or a slow unit fails the run. Prints, per target, the
# executions, the time taken, the peak resident memory and the corpus size reached.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${TALVORA_FUZZ_SECONDS:-30}
out=$build/fuzz-run
rm -rf "$out" && mkdir -p "$out/artifacts" "$out/tmp"

run_target() {
  local name=$1 build=$2 out=$3 seconds=$4
  # Reading whole models is slow; this target gets twice the time.
  [ "$name" = model_file ] && seconds=$((seconds * 2))
  mkdir -p "$out/corpus/$name"
  local began=$SECONDS status=ok seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if [ ! -x "$build/${name}_fuzz" ]; then
    echo "not built: $build/${name}_fuzz" >"$out/$name.log"
    echo 0 >"$out/$name.seconds"
    echo "not built" >"$out/$name.status"
    return
  fi
  # A unit slower than -report_slow_units is written as an artifact too, and counts as a failure.
  TMPDIR="$out/tmp" "$build/${name}_fuzz" -max_total_time="$seconds" -timeout=20 \
    -report_slow_units=10 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" \
    "$out/corpus/$name" "${seeds[@]}" >"$out/$name.log" 2>&1 || status=failed
  compgen -G "$out/artifacts/$name-*" >/dev/null && status=failed
  echo $((SECONDS - began)) >"$out/$name.seconds"
  echo "$status" >"$out/$name.status"
}
export -f run_target

targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  targets+=("${name%_fuzz}")
done
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_target "$@"' _ {} "$build" "$out" "$seconds"

failed=0
for name in "${targets[@]}"; do
  if [ ! -f "$out/$name.status" ]; then
    echo "did not run" >"$out/$name.status" && echo 0 >"$out/$name.seconds" && : >"$out/$name.log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -n 1)
  corpus=$(grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' "$out/$name.log" | tail -n 1 | cut -d' ' -f2 || true)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$out/$name.log" | tail -n 1)
  seeds=0
  [ -d "fuzz/corpus/$name" ] && seeds=$(find "fuzz/corpus/$name" -type f | wc -l)
  # A run that ends at once without executing a unit checked nothing.
  if [ "${runs:-0}" -eq 0 ] && [ "$(cat "$out/$name.status")" = ok ]; then
    echo "ran no input" >"$out/$name.status"
  fi
  echo "[fuzz] $name: ${runs:-?} executions in $(cat "$out/$name.seconds") s, peak RSS" \
    "${rss:-?} MB, corpus ${corpus:-?} (inputs/bytes), $seeds seeds"
  status=$(cat "$out/$name.status")
  case "$status" in
    ok) ;;
    failed)
      failed=1
      echo "[fuzz] $name FAILED: its input is in $out/artifacts/ (keep it in fuzz/corpus/$name/ with the fix)"
      tail -n 40 "$out/$name.log" ;;
    *)
      failed=1
      echo "[fuzz] $name FAILED: $status"
      tail -n 5 "$out/$name.log" ;;
  esac
done
exit "$failed"
