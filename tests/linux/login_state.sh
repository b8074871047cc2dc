#!/bin/sh
# logind's state for the wake-up helper, which asks sd-login whether its user
# has a local session and keeps its lock in /run/user/UID. No logind runs on
# a machine without systemd as its first process, so a test writes the state
# files logind would write, in logind's format, and runs the helper (or the
# clock that starts it) in a mount namespace of its own where that folder is
# /run. Run as root.
#
#   login_state.sh set DIR UID KIND   the user's one session, of this kind:
#       local      at seat0, not remote, of the class "user", active
#       remote     from the network, no seat
#       seatless   not remote, but at no seat
#       greeter    at seat0, of the class "greeter"
#       closing    at seat0, of the class "user", closing
#       none       no session at all
#     and the user's runtime folder DIR/user/UID (kept as it is if it exists)
#   login_state.sh run DIR COMMAND...  runs the command with DIR as /run
set -eu

case "$1" in
set)
    dir=$2 uid=$3 kind=$4
    mkdir -p "$dir/systemd/users" "$dir/systemd/sessions" "$dir/user/$uid"
    chmod 755 "$dir" "$dir/systemd" "$dir/systemd/users" "$dir/systemd/sessions" "$dir/user"
    chown "$uid" "$dir/user/$uid"
    chmod 700 "$dir/user/$uid"
    session=t$uid
    if [ "$kind" = none ]; then
        rm -f "$dir/systemd/users/$uid" "$dir/systemd/sessions/$session"
        exit 0
    fi
    remote=0 seat=seat0 class=user state=active
    case "$kind" in
    local) ;;
    remote) remote=1 seat= ;;
    seatless) seat= ;;
    greeter) class=greeter ;;
    closing) state=closing ;;
    *)
        echo "login_state.sh: unknown kind $kind" >&2
        exit 2
        ;;
    esac
    online=$session
    [ "$state" = closing ] && online=
    # As logind does: a new file moved into place.
    {
        echo "UID=$uid"
        echo "ACTIVE=1"
        echo "STATE=$state"
        echo "REMOTE=$remote"
        echo "TYPE=x11"
        echo "CLASS=$class"
        [ -z "$seat" ] || echo "SEAT=$seat"
    } >"$dir/systemd/sessions/.$session"
    chmod 644 "$dir/systemd/sessions/.$session"
    mv "$dir/systemd/sessions/.$session" "$dir/systemd/sessions/$session"
    {
        echo "STATE=active"
        echo "RUNTIME=/run/user/$uid"
        echo "SESSIONS=$session"
        echo "ONLINE_SESSIONS=$online"
        echo "ACTIVE_SESSIONS=$online"
    } >"$dir/systemd/users/.$uid"
    chmod 644 "$dir/systemd/users/.$uid"
    mv "$dir/systemd/users/.$uid" "$dir/systemd/users/$uid"
    ;;
run)
    dir=$2
    shift 2
    # The same process throughout (unshare and sh exec), so that the command
    # keeps its starter as its parent.
    # shellcheck disable=SC2016 # expanded by the inner shell
    exec unshare --mount --propagation private \
        sh -c 'mount --bind "$0" /run && exec "$@"' "$dir" "$@"
    ;;
*)
    echo "usage: login_state.sh set DIR UID KIND | run DIR COMMAND..." >&2
    exit 2
    ;;
esac
