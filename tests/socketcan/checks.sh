# Sourced by the scripts that vm.sh runs inside the test machine: one line
# per check ("ok - NAME" or "FAIL - NAME" with what was seen), and the
# script's status at the end.  $B is the build tree, $S the source tree.
failures=0
ferrule_bus=$B/bin/ferrule-bus

# check NAME COMMAND...: runs COMMAND and records its outcome.
check() {
    name=$1
    shift
    if "$@"; then echo "ok - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi
}

# has FILE TEXT: FILE holds TEXT (a fixed string); prints FILE when not.
has() {
    grep -q -F -- "$2" "$1" && return 0
    echo "  '$2' not in $1:"
    sed 's/^/  | /' "$1"
    return 1
}

# lacks FILE TEXT: FILE does not hold TEXT.
lacks() {
    grep -q -F -- "$2" "$1" || return 0
    echo "  '$2' in $1:"
    sed 's/^/  | /' "$1"
    return 1
}

# await FILE TEXT [SECONDS]: waits (default 20 s) until FILE holds TEXT.
await() {
    n=0
    while ! grep -q -F -- "$2" "$1" 2>/dev/null; do
        n=$((n + 1))
        [ $n -le $((${3:-20} * 10)) ] || { has "$1" "$2"; return 1; }
        sleep 0.1
    done
}

# until_in FILE TEXT COMMAND...: runs COMMAND every 0.2 s until FILE holds
# TEXT (a receiver that says nothing when it is ready), at most 15 s.
until_in() {
    file=$1 text=$2
    shift 2
    n=0
    while ! grep -q -F -- "$text" "$file" 2>/dev/null && [ $n -lt 75 ]; do
        "$@" >/dev/null 2>&1
        n=$((n + 1))
        sleep 0.2
    done
}

finish() {
    echo "$failures check(s) failed"
    [ "$failures" -eq 0 ]
}
