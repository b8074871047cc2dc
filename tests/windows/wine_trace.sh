# Tells Wine's own failure to start a program apart from the program's own
# end. Sourced (POSIX sh) by the launcher beside this file and by lib.sh.
#
# Now and then, on a loaded machine, Wine ends a program at once, non-zero
# and without a word, before the program ran. A program that crashes or gives
# up at start-up can end the same way, so silence proves nothing. What tells
# them apart is Wine's trace of the modules each process loads (the loaddll
# channel, turned on here for the program's run alone): a program Wine
# started has a line for loading its own image, whatever happens after; a run
# without that line never ran the program. Only such a run may be started
# again.

# wine_debug: the WINEDEBUG setting for a run, the caller's own (else Wine's
# default, as Debian's launcher sets it) with the module trace turned on.
wine_debug() {
    echo "${WINEDEBUG:-fixme-all},+loaddll"
}

# wine_program COMMAND...: the Windows program a command runs, the first word
# that names an .exe.
wine_program() {
    for word in "$@"; do
        case $word in
        *.exe | *.EXE)
            echo "$word"
            return 0
            ;;
        esac
    done
    return 1
}

# wine_loaded PROGRAM OUTPUT_FILE: whether Wine's trace in the file shows the
# program's own image loaded, that is the program started.
wine_loaded() {
    grep -F ':trace:loaddll:' "$2" 2>/dev/null | grep -F 'Loaded L"' |
        grep -qiF "\\\\${1##*/}\" at "
}

# wine_words OUTPUT_FILE: what Wine itself said when it did not start a
# program (its messages begin with "wine"), as " (WORDS)", or nothing.
wine_words() {
    words=$(grep -E '^wine' "$1" 2>/dev/null | head -3 | tr '\n' ' ')
    [ -z "$words" ] || echo " (${words% })"
}

# without_wine_trace: the output without the module trace.
without_wine_trace() {
    grep -vE '^[0-9a-f]+:trace:loaddll:' || true
}
