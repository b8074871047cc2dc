#!/bin/bash
# The desktop program's command line: --help and --version print and exit 0
# without a display, an unknown option or an argument gives one line on
# stderr naming it and exit code 2, Qt's own options still reach Qt, and
# without options the program starts as before. The man page lists every
# option that --help shows. With REFUSE_SIGTERM (a library for LD_PRELOAD
# that refuses every SIGTERM handler), the program says on stderr that it
# cannot watch SIGTERM.
#
#   cli.sh VMKT VERSION MANPAGE [REFUSE_SIGTERM]
set -u

VMKT=${1:?usage: cli.sh VMKT VERSION MANPAGE}
VERSION=${2:?usage: cli.sh VMKT VERSION MANPAGE}
MANPAGE=${3:?usage: cli.sh VMKT VERSION MANPAGE}

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
use_temporary_world
unset DISPLAY
export PULSE_SERVER=unix:$T/no-sound-server
INI=$XDG_CONFIG_HOME/VMKT/VMKT.ini

# run ARGS...: runs the program to its end; its output in OUT and ERR, its
# exit code in RC.
run() {
    timeout 30 "$VMKT" "$@" >"$T/out" 2>"$T/err"
    RC=$?
    OUT=$(cat "$T/out")
    ERR=$(cat "$T/err")
}
lines() { [ -z "$1" ] && echo 0 || printf '%s\n' "$1" | wc -l; }

# ---- printing and ending, with no display at all -----------------------------

run --help
check "--help exits 0 (found $RC)" [ "$RC" = 0 ]
check "--help prints the usage" grep -q '^Usage: vmkt \[options\]$' "$T/out"
check "--help lists --help and --version" \
    eval 'grep -q -- "-h, --help" "$T/out" && grep -q -- "-v, --version" "$T/out"'
check "--help writes nothing on stderr (found: $ERR)" [ -z "$ERR" ]
HELP=$OUT
run -h
check "-h prints the same help (found $RC)" eval '[ "$RC" = 0 ] && [ "$OUT" = "$HELP" ]'

for opt in --version -v; do
    run "$opt"
    check "$opt prints the version and exits 0 (found $RC: $OUT $ERR)" \
        eval '[ "$RC" = 0 ] && [ "$OUT" = "vmkt $VERSION" ] && [ -z "$ERR" ]'
done

# Each case: the arguments, then the name the error line must show.
ERROR_CASES=(
    "--bogus|'bogus'"
    "-x|'x'"
    "--help=yes|'--help'"
    "--version --nonsense|'nonsense'"
    "-session|'-session'"
    "alarm|'alarm'"
    "-- --help|'--help'"
)
for case in "${ERROR_CASES[@]}"; do
    args=${case%%|*}
    name=${case#*|}
    # shellcheck disable=SC2086 # the arguments are split on purpose
    run $args
    check "'$args': exit code 2 and one line on stderr naming $name (found $RC: $ERR)" \
        eval '[ "$RC" = 2 ] && [ "$(lines "$ERR")" = 1 ] && [[ $ERR == "vmkt: "*"$name"* ]]'
    check "'$args' prints nothing on stdout" [ -z "$OUT" ]
done

# Without an option of its own the program goes on to start and looks for a
# display, which it does not find here; Qt's options (a session manager
# restarts the program with -session) are left for Qt.
for args in "" "-session 1234abc" "-display :7" "-platform xcb" "-style=fusion" "-reverse"; do
    # shellcheck disable=SC2086
    run $args
    check "'$args' starts as before: no display found, exit code 1 (found $RC: $ERR)" \
        eval '[ "$RC" = 1 ] && [[ $ERR == *"no display found"* ]]'
done
check "--help or an error wrote no settings" [ ! -e "$INI" ]

# ---- starting, on Qt's offscreen platform ------------------------------------

# The start writes the mode into the settings file: the program is up.
started() { [ -s "$INI" ] && kill -0 "$PID" 2>/dev/null; }
for args in "" "-session 1234abc"; do
    rm -rf "$XDG_CONFIG_HOME/VMKT"
    # shellcheck disable=SC2086
    QT_QPA_PLATFORM=offscreen "$VMKT" $args >"$T/out" 2>"$T/err" &
    PID=$!
    PIDS+=("$PID")
    if wait_for 20 started; then
        pass "'$args' on the offscreen platform starts the clock"
    else
        fail "'$args' on the offscreen platform starts the clock ($(cat "$T/err"))"
    fi
    kill "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
done
rm -rf "$XDG_CONFIG_HOME/VMKT"
QT_QPA_PLATFORM=offscreen run --help
check "--help with a display exits 0 without starting the clock" \
    eval '[ "$RC" = 0 ] && [ "$OUT" = "$HELP" ] && [ ! -e "$INI" ]'

# ---- --check-wake -------------------------------------------------------------

# Without a display and without buses; as root, as the tests run, the
# program's own alarm timer can wake the machine. Each path is named in the
# words of --help.
run --check-wake
check "--check-wake exits 0 where a path can wake the machine (found $RC: $OUT $ERR)" [ "$RC" = 0 ]
check "--check-wake prints one line per path and the one used (found $(lines "$OUT"))" \
    [ "$(lines "$OUT")" = 5 ]
help_words=$(printf '%s\n' "$HELP" | tr -s ' \n' '  ')
for path in "kernel alarm timer" "systemd user timer" "vmkt-wake helper" "KDE power daemon"; do
    check "--check-wake says what the $path can do" grep -q "^$path: " "$T/out"
    check "--help names the $path" grep -qF "$path" <<<"$help_words"
done
check "--check-wake names the path the clock would use" \
    grep -qx 'the clock would use: kernel alarm timer' "$T/out"
check "--check-wake wrote no settings" [ ! -e "$INI" ]

# ---- a SIGTERM that cannot be watched -----------------------------------------

if [ -n "${4:-}" ]; then
    # On Qt's offscreen platform, without buses; the sanitizers' runtime need
    # not come first with the library in front of it.
    QT_QPA_PLATFORM=offscreen LD_PRELOAD=$4 ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        "$VMKT" >"$T/out" 2>"$T/err" &
    pid=$!
    PIDS+=("$pid")
    said() { grep -q '^vmkt: SIGTERM cannot be watched' "$T/err"; }
    check "a SIGTERM that cannot be watched is said on stderr" wait_for 20 said
    check "the program runs on" kill -0 "$pid"
    kill -KILL "$pid" 2>/dev/null
fi

# ---- the man page ------------------------------------------------------------

# Every option --help shows is described in the man page (written there with
# roff's \- for each dash).
for opt in $(printf '%s\n' "$HELP" | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,'); do
    check "the man page describes $opt" grep -qF -- "${opt//-/\\-}" "$MANPAGE"
done

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
