# A private sound server of either kind a Linux desktop plays through:
# start_sound_server KIND DIR SINK and stop_sound_server [SIGNAL], as the test
# world (tests/lib/world.sh) defines them, for scripts that want only these.
# Sourced, not run; the caller keeps a PIDS array, into which every process
# started goes, and ends them.
# shellcheck source=../tests/lib/world.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lib/world.sh"
