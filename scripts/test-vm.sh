#!/usr/bin/env bash
# The clock's wake-up through a real sleep: boots a virtual machine from the
# Debian 13 root (tests/lib/world_debian.sh; QEMU without KVM), installs the
# package there and runs every case of tests/vm/guest.sh in that one boot,
# each through a real suspend (S3) and resume. The guest reports on its
# serial console; the host answers its requests there (QMP's system_wakeup
# at a given instant) and ends QEMU at the end, however the run ends. Run as
# root.
#
#   test-vm.sh [PACKAGE.deb]
#
# Without a package, the one scripts/test-debian13.sh left is used.
# VMKT_VM_CASES names the cases to run (default: all).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/lib/world.sh
. "$root/tests/lib/world.sh"
PIDS=()
world_begin vm

deb=${1:-}
if [ -z "$deb" ]; then
    deb=$(ls "$(debian_cache)"/debian13-package/vmkt_*_amd64.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || { echo "vm: no package: run scripts/test-debian13.sh first"; exit 1; }
fi

start=$(date +%s)
debian_vm_image
echo "vm: disk image ready after $(($(date +%s) - start)) s"

guest=$T/guest
mkdir -p "$guest/tests/e2e" "$guest/tests/lib"
cp "$deb" "$guest/"
cp "$root"/tests/vm/*.sh "$guest/"
cp "$root/tests/e2e/lib.sh" "$guest/tests/e2e/"
cp "$root"/tests/lib/world*.sh "$guest/tests/lib/"
[ -z "${VMKT_VM_CASES:-}" ] || sed -i "2i VMKT_VM_CASES='$VMKT_VM_CASES'" "$guest/guest.sh"

start=$(date +%s)
debian_vm_boot "$guest" || exit 1
echo "vm: the guest was ready $(($(date +%s) - start)) s after QEMU started"

# What the guest asks of the host, and what it says, as it comes.
wakeups=()
result=
exec {console}< <(exec tail -n +1 -f "$VM_SERIAL")
PIDS+=("$!")
while IFS= read -r -t 900 -u "$console" line; do
    line=${line%$'\r'}
    case $line in
    "VMKT-HOST wakeup-at "*)
        at=${line#VMKT-HOST wakeup-at }
        (
            while [ "$(date +%s)" -lt "$at" ]; do sleep 0.5; done
            debian_vm_qmp system_wakeup >/dev/null && echo "vm: system_wakeup given at $(date +%s)"
        ) &
        wakeups+=("$!")
        PIDS+=("$!")
        ;;
    "VMKT-GUEST done "*)
        result=${line#VMKT-GUEST done }
        echo "$line"
        break
        ;;
    esac
    echo "$line"
    world_alive "$VM_PID" || break
done
exec {console}<&-
echo "vm: $(($(date +%s) - start)) s from QEMU's start to the end of the cases"
debian_vm_qmp quit >/dev/null 2>&1 || true
world_wait 100 eval '! world_alive '"$VM_PID" || kill "$VM_PID" 2>/dev/null
if [ -z "$result" ]; then
    echo "vm: the guest did not finish its cases"
    tail -n 30 "$T/qemu.log" 2>/dev/null
    exit 1
fi
[[ $result == *" 0 failed" ]]
