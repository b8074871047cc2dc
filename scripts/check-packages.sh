#!/usr/bin/env bash
# Builds the packages and checks them: the .deb of the Linux program passes
# lintian without an error or a warning, carries its copyright file,
# changelog and manual page, installs with its dependencies, puts its files in
# place, gives the wake-up helper its capability and starts; run as an
# unprivileged user, the installed program wakes the machine through the
# helper (tests/e2e/wake.sh VMKT user); dpkg -r removes it all. The Windows
# zip holds vmkt.exe, which needs no DLL beside it. Installs and removes the
# package on this machine, so it is meant for a disposable one (CI).
#
#   scripts/check-packages.sh [LINUX_BUILD_DIR] [WINDOWS_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${1:-"$root/build"}
windows=${2:-"$root/build-win"}
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

failed=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1"
  failed=1
}

# The test world (tests/lib/world.sh): a temporary directory, and every
# process started ended at exit.
# shellcheck source=../tests/lib/world.sh
source "$root/tests/lib/world.sh"
PIDS=()
world_begin packages
work=$T

# ---- the .deb ----------------------------------------------------------------
(cd "$linux" && cpack -G DEB >/dev/null)
# apt-get takes a file only by a path with a slash in front.
deb=$(realpath "$(ls "$linux"/vmkt_*_amd64.deb)")
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb")"

appstreamcli validate --no-net "$root/packaging/vmkt.metainfo.xml" >/dev/null &&
  pass "the AppStream metainfo is valid" || fail "the AppStream metainfo is valid"
desktop-file-validate "$root/ui/icons/invalid.vemko.vmkt.desktop" &&
  pass "the desktop file is valid" || fail "the desktop file is valid"

# Debian's own checks of the package. Its remarks of kind I (information:
# hardening flags, which are the packager's choice) are shown, not judged.
if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1; then
  pass "lintian finds no error or warning"
else
  fail "lintian finds no error or warning"
fi
grep -E '^[EWIP]: ' "$work/lintian" || true

# Debian keeps a package's documents in /usr/share/doc/PACKAGE, its manual
# pages compressed.
contents=$(dpkg-deb -c "$deb")
for f in ./usr/share/doc/vmkt/copyright ./usr/share/doc/vmkt/changelog.gz \
  ./usr/share/man/man1/vmkt.1.gz; do
  grep -q " $f\$" <<<"$contents" && pass "the package holds $f" || fail "the package holds $f"
done
# Every place that names the release names this one.
dpkg-deb -x "$deb" "$work/deb"
zcat "$work/deb/usr/share/doc/vmkt/changelog.gz" >"$work/changelog"
for found in "changelog $(dpkg-parsechangelog -l "$work/changelog" -S Version)" \
  "CHANGELOG.md $(sed -n 's/^## \([^ ]*\) .*/\1/p' "$root/CHANGELOG.md" | head -1)" \
  "manual $(zcat "$work/deb/usr/share/man/man1/vmkt.1.gz" | sed -n 's/^\.TH .*"vmkt \([^"]*\)".*/\1/p')" \
  "metainfo $(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$root/packaging/vmkt.metainfo.xml" | head -1)"; do
  [ "${found#* }" = "$version" ] && pass "the ${found% *} names version $version" ||
    fail "the ${found% *} names version $version (found: ${found#* })"
done

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
  install -y -qq --no-install-recommends "$deb" >/dev/null
for f in /usr/bin/vmkt /usr/libexec/vmkt/vmkt-wake /usr/share/applications/invalid.vemko.vmkt.desktop /usr/share/metainfo/vmkt.metainfo.xml \
  /usr/share/icons/hicolor/16x16/apps/vmkt.png /usr/share/icons/hicolor/scalable/apps/vmkt.svg; do
  [ -e "$f" ] && pass "installed $f" || fail "installed $f"
done
# The postinst gives the helper its one capability.
found=$(getcap /usr/libexec/vmkt/vmkt-wake 2>&1) || true
[ "$found" = "/usr/libexec/vmkt/vmkt-wake cap_wake_alarm=ep" ] &&
  pass "the helper has cap_wake_alarm+ep" || fail "the helper has cap_wake_alarm+ep (found: $found)"
found=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/vmkt --version 2>&1) || true
[ "$found" = "vmkt $version" ] && pass "the installed vmkt --version prints vmkt $version" ||
  fail "the installed vmkt --version prints vmkt $version (found: $found)"

# The installed program starts on a display of its own and maps its strip.
display=
if world_xvfb; then
  display=$DISPLAY
else
  fail "Xvfb starts"
fi
DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg \
  PULSE_SERVER=unix:$work/none /usr/bin/vmkt >"$work/out" 2>&1 &
vmkt_pid=$!
PIDS+=("$vmkt_pid")
geometry=
strip_mapped() {
  local id
  id=$(DISPLAY=$display xdotool search --onlyvisible --name '^Vemko闹钟$' 2>/dev/null | head -1) || true
  [ -n "$id" ] || return 1
  geometry=$(DISPLAY=$display xdotool getwindowgeometry "$id" | tr -d '\n')
}
[ -n "$display" ] && world_wait 100 strip_mapped || true
case "$geometry" in
  *"Position: 551,0"*"Geometry: 333x22"*) pass "the installed vmkt starts and maps its strip" ;;
  *) fail "the installed vmkt starts and maps its strip (found: ${geometry:-nothing}; $(cat "$work/out"))" ;;
esac
kill "$vmkt_pid" 2>/dev/null || true
wait "$vmkt_pid" 2>/dev/null || true

# As a user would: the installed program, run as nobody, sets its wake-up
# through the helper and shows no balloon that it cannot.
if "${sudo[@]}" bash "$root/tests/e2e/wake.sh" /usr/bin/vmkt user >"$work/wake" 2>&1; then
  pass "the installed vmkt wakes the machine through its helper for a user"
else
  fail "the installed vmkt wakes the machine through its helper for a user"
  sed 's/^/  /' "$work/wake"
fi

"${sudo[@]}" dpkg -r vmkt >/dev/null
[ ! -e /usr/bin/vmkt ] && [ ! -e /usr/libexec/vmkt ] && pass "the package removes cleanly" ||
  fail "the package removes cleanly"

# ---- the Windows zip ---------------------------------------------------------
if [ -d "$windows" ]; then
  (cd "$windows" && cpack -G ZIP >/dev/null)
  zip=$(ls "$windows"/vmkt-*-win64.zip)
  echo "package: $(basename "$zip")"
  unzip -o -q "$zip" -d "$work/zip"
  [ -f "$work/zip/LICENSE.txt" ] && pass "the zip holds LICENSE.txt" || fail "the zip holds LICENSE.txt"
  if [ -f "$work/zip/vmkt.exe" ]; then
    pass "the zip holds vmkt.exe"
    # Only DLLs that come with Windows itself.
    extra=$(x86_64-w64-mingw32-objdump -p "$work/zip/vmkt.exe" | awk '/DLL Name:/ {print tolower($3)}' |
      grep -vxE '(kernel32|user32|gdi32|advapi32|shell32|comctl32|winmm|powrprof|msvcrt|ole32|oleaut32|oleacc|uxtheme|api-ms-win-.*)\.dll' || true)
    [ -z "$extra" ] && pass "vmkt.exe needs no DLL beside it" || fail "vmkt.exe needs no DLL beside it (needs: $extra)"
  else
    fail "the zip holds vmkt.exe"
  fi
fi

exit "$failed"
