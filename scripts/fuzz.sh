#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with Clang's libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-fuzz/, and runs each one for SECONDS (default 20) on its corpus. Fails when
# any target finds something; the input that did it is kept under build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh            # the short run CI does
#   scripts/fuzz.sh 600        # ten minutes per target
#   FUZZ_TARGETS="index_decode png_decode" scripts/fuzz.sh 60
#   FUZZ_KEEP_GOING=1 scripts/fuzz.sh 300   # past each finding (libFuzzer's fork mode), to
#                                            # collect every one in a long run
#
# New inputs found along the way go to build-fuzz/corpus/<target>/, never into fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz
bash scripts/install-deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDREL_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_BENCH=OFF \
  -DTANDREL_SANITIZERS=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}
programs=()
for t in $targets; do programs+=("fuzz_$t"); done
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-2}" --target "${programs[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
# The server target starts the extensions, which draw with fontconfig and Pango: their caches are
# the leaks the test suite lets through too.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mode=()
[ "${FUZZ_KEEP_GOING:-}" = 1 ] && mode=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)

failed=()
for t in $targets; do
  rm -rf "$build/findings/$t"
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  log="$build/logs/$t.log"
  echo "== fuzz_$t: ${seconds}s"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      "${mode[@]}" -artifact_prefix="$build/findings/$t/" \
      "$build/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 &&
      [ -z "$(ls -A "$build/findings/$t")" ]; then
    # libFuzzer's closing lines: runs and speed, or in fork mode its last status line.
    grep -E '^(Done [0-9]+ runs|stat::(number_of_executed_units|average_exec_per_sec))' "$log" ||
      grep -E '^#[0-9]+: cov' "$log" | tail -n 1 || tail -n 2 "$log"
  else
    failed+=("$t")
    grep -E 'ERROR: |runtime error: |check failed: |Test unit written|^artifact_prefix|crashes:' "$log" |
      head -n 5 || tail -n 20 "$log"
    echo "   $(ls "$build/findings/$t" | wc -l) finding(s) in $build/findings/$t/, for example:"
    ls "$build/findings/$t" | head -n 3 | sed "s|^|   $build/findings/$t/|"
  fi
done

if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (logs in $build/logs/)"
  exit 1
fi
echo "fuzzing found nothing in $(wc -w <<<"$targets") targets, ${seconds}s each"
