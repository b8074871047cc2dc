# shellcheck shell=bash
# The Debian 13 test world: a Debian 13 (trixie) root made with debootstrap,
# in which the clock is built and tested as on the distribution most desktops
# now run, and a virtual machine booted from that root that really sleeps.
# Sourced by tests/lib/world.sh; sourcing starts nothing. Run as root.
#
#   debian_root             makes the root, or finds it made: DEBIAN_ROOT
#   debian_chroot CMD…      runs CMD in the root, in a mount namespace of its
#                           own, so that its mounts go with it however it ends
#   debian_vm_image         the root as a disk image, DEBIAN_IMAGE
#   debian_vm_boot DIR      boots the image in QEMU (TCG) with DIR as a second
#                           disk; waits for the guest's ready line
#   debian_vm_run TENTHS CMD  runs CMD in the guest as root, its output back
#   debian_vm_qmp CMD       a QEMU monitor command (QMP), its answer printed
#
# The root is kept in ${XDG_CACHE_HOME:-$HOME/.cache}/vmkt/, named for a hash
# of what it is made from (the packages of scripts/setup.sh --linux and the
# virtual machine's own), and made again when that changes; its image, with
# the guest's set-up below, is named for a hash of both. Packages come from the Debian archive apt already uses here
# (DEBIAN_MIRROR names another).

DEBIAN_SUITE=trixie
# What the virtual machine needs beyond building and testing: systemd as PID 1
# with logind and a user manager for each user's session, polkit (which lets
# the user of the active session suspend and take inhibitor locks), a kernel
# and its initramfs; and the compiler cache.
DEBIAN_VM_PACKAGES=(systemd-sysv udev libpam-systemd dbus-user-session polkitd
    linux-image-amd64 initramfs-tools kmod procps ccache)

debian_cache() { echo "${XDG_CACHE_HOME:-$HOME/.cache}/vmkt"; }

# The archive apt uses here for Debian itself.
debian_mirror() {
    if [ -n "${DEBIAN_MIRROR:-}" ]; then
        echo "$DEBIAN_MIRROR"
        return
    fi
    apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null |
        grep -m1 -E '/debian/?$' || echo http://deb.debian.org/debian/
}

# The guest's own set-up, made in the root before its image is written (the
# same steps again change nothing): a user, tester (1000), logged in on tty1
# at boot, so that it has a local session and a user manager of its own; the
# serial console left to the test (a getty there hangs up a service writing
# to it); a service that runs the test's script from the second disk with
# its output on the console; nothing of the machine's own upkeep due at a
# timer. (The initramfs that the kernel's package made has the virtual
# disks' modules among most others.)
_debian_guest_setup() {
    set -e
    echo vmkt-vm >/etc/hostname
    id -u tester >/dev/null 2>&1 || useradd -m -u 1000 -s /bin/bash tester
    # The session on tty1 runs the test's session.sh, which starts what the
    # test asks for inside the session (the second disk comes a moment later).
    cat >/home/tester/.bash_profile <<'PROFILE'
for i in $(seq 600); do [ -r /srv/vmkt/session.sh ] && exec bash /srv/vmkt/session.sh; sleep 0.1; done
PROFILE
    chown tester:tester /home/tester/.bash_profile
    passwd -d root >/dev/null
    mkdir -p /etc/systemd/system/getty@tty1.service.d
    printf '[Service]\nExecStart=\nExecStart=-/sbin/agetty --autologin tester --noclear %%I $TERM\n' \
        >/etc/systemd/system/getty@tty1.service.d/autologin.conf
    local unit
    for unit in serial-getty@ttyS0.service systemd-timesyncd.service apt-daily.timer \
        apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer man-db.timer dpkg-db-backup.timer \
        systemd-tmpfiles-clean.timer; do
        ln -sf /dev/null "/etc/systemd/system/$unit"
    done
    printf '/dev/vda / ext4 rw,relatime 0 1\n/dev/vdb /srv/vmkt ext4 rw,relatime 0 0\n' >/etc/fstab
    mkdir -p /srv/vmkt
    cat >/etc/systemd/system/vmkt-guest.service <<'UNIT'
[Unit]
Description=The test's own script from the second disk
After=multi-user.target systemd-logind.service srv-vmkt.mount
Requires=srv-vmkt.mount

[Service]
Type=simple
ExecStart=/bin/bash /srv/vmkt/guest.sh
StandardInput=null
StandardOutput=tty
StandardError=tty
TTYPath=/dev/ttyS0
TTYReset=no
TTYVHangup=no

[Install]
WantedBy=multi-user.target
UNIT
    # The user's own sound servers stay down: the test starts the one it
    # reads.
    systemctl --global mask pipewire.socket pipewire-pulse.socket pulseaudio.socket \
        wireplumber.service >/dev/null 2>&1 || true
    systemctl enable vmkt-guest.service >/dev/null 2>&1
    systemctl enable getty@tty1.service >/dev/null 2>&1
    systemctl set-default multi-user.target >/dev/null 2>&1
}

# The hash that names the root.
debian_root_key() {
    local repo
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    {
        echo "$DEBIAN_SUITE"
        bash "$repo/scripts/setup.sh" --linux --list
        printf '%s\n' "${DEBIAN_VM_PACKAGES[@]}"
    } | sha256sum | cut -c1-16
}

# _debian_mounts ROOT: the kernel's file systems in ROOT, for a process that
# runs in a mount namespace of its own (they go when it ends).
_debian_mounts() {
    local root=$1
    mount -t proc proc "$root/proc" &&
        mount --rbind /sys "$root/sys" &&
        mount --rbind /dev "$root/dev" &&
        mount -t tmpfs -o mode=755 tmpfs "$root/run" &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" &&
        mkdir -p "$root/run/lock" &&
        cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# debian_chroot [-b HOST:GUEST[:ro]]… CMD…: CMD in DEBIAN_ROOT, with HOST
# bound at GUEST (read-only with :ro), in a mount namespace of its own.
debian_chroot() {
    local binds=() b
    while [ "${1:-}" = -b ]; do
        binds+=("$2")
        shift 2
    done
    # shellcheck disable=SC2016
    unshare --mount --propagation private bash -c '
        set -e
        root=$1 n=$2
        shift 2
        '"$(declare -f _debian_mounts)"'
        mount --make-rprivate /
        mount --bind "$root" "$root"
        _debian_mounts "$root"
        for ((i = 0; i < n; i++)); do
            IFS=: read -r host guest ro <<<"$1"
            shift
            mkdir -p "$root$guest"
            mount --bind "$host" "$root$guest"
            [ "$ro" != ro ] || mount -o remount,ro,bind "$root$guest"
        done
        # The root becomes the namespace'"'"'s own root (not a chroot, in which
        # the kernel refuses the user namespaces that some tests make).
        cd "$root"
        pivot_root . .
        umount -l .
        cd /
        exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM=dumb ${CI:+CI=$CI} "$@"
    ' debian-chroot "$DEBIAN_ROOT" "${#binds[@]}" "${binds[@]}" "$@"
}

# debian_root: DEBIAN_ROOT, made when missing (about 3 minutes for
# debootstrap, then the packages). One at a time on the machine (a lock in
# the cache); an unfinished root is made afresh.
debian_root() {
    local cache key fresh log repo lock
    repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    cache=$(debian_cache)
    key=$(debian_root_key)
    mkdir -p "$cache"
    DEBIAN_ROOT=$cache/debian13-$key
    exec {lock}>"$cache/debian13.lock"
    flock "$lock"
    if [ -e "$DEBIAN_ROOT/.made" ]; then
        exec {lock}>&-
        return 0
    fi
    fresh=$DEBIAN_ROOT.new
    log=$cache/debian13-$key.log
    rm -rf "$fresh"
    mkdir -p "$fresh"
    echo "debian: making the Debian 13 root $DEBIAN_ROOT (log: $log)"
    # The packages fetched are kept beside the roots, for the next root.
    mkdir -p "$cache/debs/partial"
    if ! debootstrap --variant=minbase --cache-dir="$cache/debs" "$DEBIAN_SUITE" "$fresh" \
        "$(debian_mirror)" >"$log" 2>&1; then
        exec {lock}>&-
        world_failed debootstrap "$log"
        return 1
    fi
    # No service starts while packages are installed in the root, and dpkg
    # does not wait for each file to reach the disk (a root half made is
    # made again anyway).
    printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
    echo force-unsafe-io >"$fresh/etc/dpkg/dpkg.cfg.d/unsafe-io"
    chmod 755 "$fresh/usr/sbin/policy-rc.d"
    cp "$repo/scripts/setup.sh" "$fresh/root/setup.sh"
    if ! DEBIAN_ROOT=$fresh debian_chroot -b "$cache/debs:/var/cache/apt/archives" bash -c '
            set -e
            export DEBIAN_FRONTEND=noninteractive
            bash /root/setup.sh --linux
            apt-get install -y -qq --no-install-recommends "$@" >/dev/null
            rm -rf /var/lib/apt/lists/*' debian-root "${DEBIAN_VM_PACKAGES[@]}" >>"$log" 2>&1; then
        exec {lock}>&-
        world_failed "the Debian 13 root's packages" "$log"
        return 1
    fi
    rm -f "$fresh/usr/sbin/policy-rc.d"
    touch "$fresh/.made"
    # Roots made from another list go.
    find "$cache" -maxdepth 1 -name 'debian13-*' ! -name "debian13-$key*" -exec rm -rf {} +
    mv "$fresh" "$DEBIAN_ROOT"
    exec {lock}>&-
}

# debian_vm_image: DEBIAN_IMAGE, the root with the guest's set-up as an ext4
# disk image (written once for each root and set-up, beside the root), and
# DEBIAN_KERNEL and DEBIAN_INITRD, the root's kernel and initramfs. The
# virtual machine never writes the image (QEMU keeps its writes apart).
debian_vm_image() {
    local cache key lock size log
    debian_root || return 1
    cache=$(debian_cache)
    key=$({ debian_root_key; declare -f _debian_guest_setup; } | sha256sum | cut -c1-16)
    DEBIAN_IMAGE=$DEBIAN_ROOT-vm-$key.img
    exec {lock}>"$cache/debian13.lock"
    flock "$lock"
    if ! [ -e "$DEBIAN_IMAGE" ]; then
        log=$DEBIAN_ROOT-vm.log
        echo "debian: writing the virtual machine's disk $DEBIAN_IMAGE"
        if ! debian_chroot bash -c "$(declare -f _debian_guest_setup); _debian_guest_setup" >"$log" 2>&1; then
            exec {lock}>&-
            world_failed "the guest's set-up" "$log"
            return 1
        fi
        size=$(($(du -sm "$DEBIAN_ROOT" | cut -f1) + 1024))
        rm -f "$DEBIAN_ROOT"-vm-*.img
        if ! mkfs.ext4 -q -F -L vmkt-root -d "$DEBIAN_ROOT" "$DEBIAN_IMAGE.new" "${size}M" >>"$log" 2>&1; then
            rm -f "$DEBIAN_IMAGE.new"
            exec {lock}>&-
            world_failed mkfs.ext4 "$log"
            return 1
        fi
        mv "$DEBIAN_IMAGE.new" "$DEBIAN_IMAGE"
    fi
    exec {lock}>&-
    DEBIAN_KERNEL=$(ls "$DEBIAN_ROOT"/boot/vmlinuz-* | sort -V | tail -1)
    DEBIAN_INITRD=$(ls "$DEBIAN_ROOT"/boot/initrd.img-* | sort -V | tail -1)
}

# debian_vm_qmp COMMAND [ARGUMENTS-JSON]: one command to the running QEMU's
# monitor (QMP, its socket VM_QMP); prints the answer, gives 1 on an error.
debian_vm_qmp() {
    python3 - "$VM_QMP" "$1" "${2:-}" <<'PY'
import json, socket, sys
path, command, arguments = sys.argv[1], sys.argv[2], sys.argv[3]
s = socket.socket(socket.AF_UNIX)
s.settimeout(30)
s.connect(path)
f = s.makefile("rw")
def answer():
    while True:
        line = json.loads(f.readline())
        if "event" not in line:
            return line
json.loads(f.readline())  # the greeting
f.write(json.dumps({"execute": "qmp_capabilities"}) + "\n"); f.flush()
answer()
request = {"execute": command}
if arguments:
    request["arguments"] = json.loads(arguments)
f.write(json.dumps(request) + "\n"); f.flush()
reply = answer()
print(json.dumps(reply))
sys.exit(1 if "error" in reply else 0)
PY
}

# debian_vm_boot DIR: boots the image in QEMU (TCG, one processor, S3 on,
# the kernel's deep sleep the default) with DIR's files as a second disk,
# mounted at /srv/vmkt, whose guest.sh the guest runs at boot as root with
# its output on the serial console, VM_SERIAL (a file). Ready once the
# console shows "VMKT-GUEST ready" (at most VM_BOOT_WAIT seconds, default
# 600); VM_PID is QEMU's process id, ended with the world. Gives 1, with the
# console's and QEMU's last words, when the guest does not come up.
debian_vm_boot() {
    local dir=$1 size
    debian_vm_image || return 1
    VM_SERIAL=$T/serial.log VM_QMP=$T/qmp.sock
    size=$(($(du -sm "$dir" | cut -f1) + 64))
    mkfs.ext4 -q -F -L vmkt-guest -d "$dir" "$T/guest.img" "${size}M" >/dev/null || return 1
    : >"$VM_SERIAL"
    qemu-system-x86_64 -M q35 -accel tcg -cpu max -m 1536 -smp 1 \
        -kernel "$DEBIAN_KERNEL" -initrd "$DEBIAN_INITRD" \
        -append "root=/dev/vda rw console=ttyS0,115200 mem_sleep_default=deep no_console_suspend loglevel=4 systemd.show_status=false" \
        -drive "file=$DEBIAN_IMAGE,format=raw,if=virtio,snapshot=on" \
        -drive "file=$T/guest.img,format=raw,if=virtio" \
        -display none -serial "file:$VM_SERIAL" -monitor none \
        -chardev "socket,id=qmp,path=$VM_QMP,server=on,wait=off" -mon chardev=qmp,mode=control \
        -nic none -no-reboot -rtc base=utc -global ICH9-LPC.disable_s3=0 \
        >"$T/qemu.log" 2>&1 &
    VM_PID=$!
    PIDS+=("$VM_PID")
    VM_BOOTED_AT=$(date +%s)
    if ! world_ready "$VM_PID" $((${VM_BOOT_WAIT:-600} * 10)) grep -q '^VMKT-GUEST ready' "$VM_SERIAL"; then
        cat "$T/qemu.log" >>"$VM_SERIAL"
        world_failed "the virtual machine" "$VM_SERIAL"
        return 1
    fi
}
