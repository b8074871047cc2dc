#!/usr/bin/env bash
# Fails when a file of the platform-free core includes a toolkit, system or
# sound-server header, a platform service or a front end. The core is every
# source file in app/, engine/, actions/, settings/ and directly in ui/; the
# front ends in ui/qt/ and ui/win32/ and the services in platform/ may include
# what they need.
#
#   scripts/check-core.sh [ROOT]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

files=()
for f in app/* engine/* actions/* settings/* ui/*; do
  case "$f" in
    *.cpp | *.h) files+=("$f") ;;
  esac
done

# Qt (every module's headers begin with Q or live in a Qt folder), Win32 and
# its companions, libpulse, X11 and xcb, D-Bus, POSIX system headers, and the
# project's own platform and front-end folders.
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]('
pattern+='Q[A-Za-z]*|Qt[A-Za-z]*/|'
pattern+='windows\.h|winbase\.h|winuser\.h|winreg\.h|mmsystem\.h|shellapi\.h|commctrl\.h|powrprof\.h|'
pattern+='pulse/|X11/|xcb/|dbus/|sys/|unistd\.h|'
pattern+='platform/|ui/qt/|ui/win32/)'

if found=$(grep -nE "$pattern" "${files[@]}"); then
  echo "check-core: the core includes platform or toolkit headers:" >&2
  echo "$found" >&2
  exit 1
fi
echo "core includes: ok (${#files[@]} files)"
