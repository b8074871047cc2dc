#!/usr/bin/env bash
# Builds the clock on Debian 13 (GCC 14, Qt 6.8, systemd 257) and runs its
# Linux tests there, in a Debian 13 root made with debootstrap
# (tests/lib/world_debian.sh: kept between runs, made again when its package
# list changes), and makes the .deb there for the virtual machine
# (scripts/test-vm.sh). Run as root; needs nothing of the host's builds or
# display. The root's mounts go with the run, however it ends.
#
#   test-debian13.sh [CTEST ARGUMENTS…]     (e.g. -R scenario. for a part)
#   VMKT_BUILD_ONLY=1 test-debian13.sh      the root, the build and the .deb
#
# The package is left in $(debian_cache)/debian13-package/ (printed at the
# end); DEBIAN13_BUILD keeps the build in a folder of one's choosing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/lib/world.sh
. "$root/tests/lib/world.sh"
PIDS=()
world_begin debian13

start=$(date +%s)
debian_root
echo "debian13: root ready after $(($(date +%s) - start)) s: $DEBIAN_ROOT"

build=${DEBIAN13_BUILD:-$T/build}
cache=$(debian_cache)
out=$cache/debian13-package
mkdir -p "$build" "$cache/debian13-ccache" "$out"
# The tests' temporary folders are the root's /tmp, a tmpfs of the run's own.
step=$(date +%s)
debian_chroot -b "$root:/src:ro" -b "$build:/build" -b "$cache/debian13-ccache:/ccache" \
    -b "$out:/out" bash -c '
    set -e
    export CCACHE_DIR=/ccache CCACHE_BASEDIR=/src
    echo "debian13: $(. /etc/os-release; echo "$PRETTY_NAME"), $(g++ --version | head -1), Qt $(pkg-config --modversion Qt6Core)"
    cmake -S /src -B /build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMKT_WERROR=ON \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
    cmake --build /build -j "$(nproc)" >/build/build.log 2>&1 || { tail -n 60 /build/build.log; exit 1; }
    echo "debian13: built"
    (cd /build && cpack -G DEB >/build/cpack.log 2>&1) || { cat /build/cpack.log; exit 1; }
    rm -f /out/*.deb
    cp /build/vmkt_*_amd64.deb /out/
    echo "debian13: packaged $(cd /out && ls ./*.deb)"
'
echo "debian13: build and package took $(($(date +%s) - step)) s"
if [ "${VMKT_BUILD_ONLY:-}" = 1 ]; then
    echo "debian13: the package: $(ls "$out"/vmkt_*_amd64.deb)"
    exit 0
fi
step=$(date +%s)
# The sound tests record a real server in real time: two at a time at most.
debian_chroot -b "$root:/src:ro" -b "$build:/build" bash -c '
    cd /build && ctest --output-on-failure -j 2 "$@"' debian13-tests "$@"
echo "debian13: tests took $(($(date +%s) - step)) s"
echo "debian13: the package: $(ls "$out"/vmkt_*_amd64.deb)"
