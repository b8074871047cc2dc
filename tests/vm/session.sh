#!/bin/bash
# The user's session in the virtual machine (tester, logged in on tty1): runs
# each line that the test writes to the session's pipe as a command of its
# own, inside the session, so that what it starts (the clock) belongs to the
# session as a program the user started there does. The pipe is made by the
# test (root), readable by this user alone.
pipe=/run/vmkt/session
for i in $(seq 600); do [ -p "$pipe" ] && break; sleep 0.1; done
exec 3<>"$pipe"
echo "$$" >/run/vmkt/session.ready
while read -r -u 3 line; do
    bash -c "$line" </dev/null &
done
