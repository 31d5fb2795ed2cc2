# Sourced by the tests of scripts/test: a copy of scripts/test in a folder of its own, with every
# build, test run, estimate, the virtual display and the table generators stubbed. The stubs note
# each call in $STUB_LOG, and take what they should do from the environment:
#   FAIL_BUILD     presets whose build fails, as a broken compile does
#   FAIL_RUN       presets (or tests of a preset run one by one) whose tests fail
#   FAIL_TABLES    when set, the table check fails
#   SLOW           "<preset or test>=<seconds>" words: builds and runs that take that long
#   EXPECT         "<what>=<seconds>" words: the estimates of "build-<tree>", "runs-<preset>" (a
#                  plan, "name:seconds,name:seconds", or "none" for no tests), "fuzzing-<preset>"
# A stub that takes long writes its process id to $STUB_LOG.pids first.
#
#   stubbed_workspace <source root>   makes the copy in $work (removed when the test ends)
#   stubbed_run [VAR=value]...        runs it there, output in $work/output, status in $run_status
set -euo pipefail

stubbed_workspace() {
    local source_root=$1
    work=$(mktemp -d "${TMPDIR:-/tmp}/stubbed-run.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/scripts" "$work/Code/core/types" "$work/bin" \
        "$work/build/default/Applications/pellix/client/linux"
    cp "$source_root/scripts/test" "$work/scripts/test"
    : >"$work/Code/core/types/nanaBidiCharmapTable.h"
    # The table generators: python3 writes an empty table where one is asked for.
    cat >"$work/bin/python3" <<'EOF'
#!/bin/sh
if [ -n "$FAIL_TABLES" ]; then echo "tables differ"; exit 1; fi
if [ "$#" -ge 3 ]; then : >"$3"; fi
EOF
    for check in check-secret-compares check-death-test-style check-translations; do
        printf '#!/bin/sh\nexit 0\n' >"$work/scripts/$check"
    done
    printf '#!/bin/sh\nexit 0\n' >"$work/build/default/Applications/pellix/client/linux/pellix"
    # slow <name>: sleeps as long as SLOW says for the name.
    cat >"$work/bin/slow" <<'EOF'
#!/usr/bin/env bash
for word in $SLOW; do
    if [[ "${word%%=*}" == "$1" ]]; then
        echo "$$" >>"$STUB_LOG.pids"
        exec sleep "${word#*=}"
    fi
done
EOF
    # scripts/setup [--configure] <preset>[:targets]
    cat >"$work/scripts/setup" <<'EOF'
#!/usr/bin/env bash
if [[ "$1" == --configure ]]; then
    echo "configure $2" >>"$STUB_LOG"
    exit 0
fi
echo "setup $1" >>"$STUB_LOG"
slow "${1%%:*}"
if [[ " $FAIL_BUILD " == *" ${1%%:*} "* ]]; then
    echo "[3/9] Building CXX object x.cpp.o"
    echo "FAILED: x.cpp.o"
    echo "x.cpp:1:1: error: broken in ${1%%:*}"
    exit 1
fi
EOF
    # ctest --preset <preset> [-R ^<test>$] ...
    cat >"$work/bin/ctest" <<'EOF'
#!/usr/bin/env bash
preset=$2 test=
while (($#)); do
    if [[ "$1" == -R ]]; then test=${2#^}; test=${test%$}; test=${test//\\/}; fi
    shift
done
echo "ctest $preset${test:+ $test}" >>"$STUB_LOG"
slow "${test:-$preset}"
if [[ " $FAIL_RUN " == *" $preset "* ]]; then
    echo "The following tests FAILED:"
    echo "    7 - broken_test_in_$preset (Failed)"
    exit 8
fi
echo "    1/1 Test #1: ${test:-$preset} ....   Passed    0.01 sec"
echo "100% tests passed"
EOF
    # scripts/test-estimate build <tree> | runs <preset> | fuzzing <preset>
    cat >"$work/scripts/test-estimate" <<'EOF'
#!/usr/bin/env bash
value=0
for word in $EXPECT; do
    [[ "${word%%=*}" == "$1-$2" ]] && value=${word#*=}
done
if [[ "$1" == runs ]]; then
    [[ "$value" == 0 ]] && value="qen_core_tests:0,pellix_client_tests.part.0:0"
    [[ "$value" == none ]] || tr ',:' '\n ' <<<"$value"
else
    echo "$value"
fi
EOF
    printf '#!/bin/sh\nshift 3\nexec "$@"\n' >"$work/bin/xvfb-run"
    chmod +x "$work/scripts/"* "$work/bin/"* "$work/build/default/Applications/pellix/client/linux/pellix"
}

# stubbed_run [VAR=value]...: runs the copy with the given environment (nothing of the caller's
# budget, CI or stubs' settings but what is given), with a fixed seed. A run that has not ended
# after five minutes (every stubbed run takes seconds) is ended with status 124, so that a run that
# hangs fails its case with its output and calls shown instead of the whole test timing out.
stubbed_run() {
    : >"$work/calls"
    : >"$work/calls.pids"
    run_status=0
    (cd "$work" && env -u CI -u QEN_TEST_BUDGET -u CTEST_PARALLEL_LEVEL STUB_LOG="$work/calls" \
        FAIL_BUILD= FAIL_RUN= FAIL_TABLES= SLOW= EXPECT= PATH="$work/bin:$PATH" GTEST_RANDOM_SEED=7 \
        "$@" timeout --kill-after=10 300 bash scripts/test) >"$work/output" 2>&1 || run_status=$?
}

# The lines of the run's output from the first that matches the pattern on.
output_from() {
    sed -n "/$1/,\$p" "$work/output"
}
