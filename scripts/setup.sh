#!/usr/bin/env bash
# Installs what the clock needs to build, run and test, from Debian's or
# Ubuntu's packages. Safe to run again: when everything is there it only
# checks and returns.
#
#   setup.sh [--linux] [--list]
#
# --linux leaves out the Windows program's cross-compiler and Wine, the
# fuzzing compiler and the virtual machine (the Debian 13 test world installs
# only what builds and tests the Linux program); --list prints the packages,
# one a line, and installs nothing.
set -euo pipefail

linux_only=0 list=0
for arg in "$@"; do
  case $arg in
  --linux) linux_only=1 ;;
  --list) list=1 ;;
  *)
    echo "setup: unknown option $arg" >&2
    exit 2
    ;;
  esac
done

packages=(
  # building; dpkg-shlibdeps (dpkg-dev) works out the .deb's dependencies
  cmake ninja-build g++ pkg-config libgtest-dev clang-format dpkg-dev ccache
  # the Linux desktop program and its services
  qt6-base-dev qt6-translations-l10n fonts-wqy-microhei
  libpulse-dev pulseaudio pulseaudio-utils
  dbus python3-dbus python3-gi libx11-dev libxext-dev libxcb1-dev
  # the wake-up helper asks logind (sd-login) whether its user has a local
  # session
  libsystemd-dev
  # testing the desktop program for real; GNOME's compositor with XWayland;
  # gdbus for calls with variants
  xvfb xauth xdotool x11-utils trayer imagemagick mutter xwayland libglib2.0-bin
  # a real notification server: the alarm's balloon and its buttons
  dunst
  # reading the program's accessibility tree as a screen reader does
  at-spi2-core python3-pyatspi
  # checking the packages; setcap and getcap for the wake-up helper's
  # capability
  appstream desktop-file-utils unzip lintian libcap2-bin
  # the Chinese locale
  locales
)
# The sound tests on PipeWire as well: the daemon, its session manager and its
# pulse server (they share the machine with PulseAudio without conflict).
packages+=(pipewire pipewire-pulse wireplumber)
# The panels, window managers and notification server that the clock is tried
# against: Xfce's panel (a StatusNotifier tray and a top panel) on xfwm4,
# tint2 (an XEmbed tray and a taskbar) on openbox, and dunst.
packages+=(xfce4-panel xfwm4 xfconf tint2 openbox dunst)
if [ "$linux_only" = 0 ]; then
  packages+=(
    # fuzzing
    clang-14 libclang-rt-14-dev
    # the Windows program: cross-built with MinGW-w64, tested under Wine
    g++-mingw-w64-x86-64-posix wine64 wine
    # the Debian 13 test world (tests/lib/world_debian.sh): its root, made
    # with debootstrap, and the virtual machine that sleeps, on QEMU
    debootstrap qemu-system-x86 e2fsprogs
  )
fi
if [ "$list" = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# Wine shows Chinese only in a Chinese locale.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    echo "setup: generating the zh_CN.UTF-8 locale"
    "${sudo[@]}" sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'zh_CN.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locale
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -qq update
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
ensure_locale

# Debian enables PipeWire's pulse server for every user's session when it is
# installed; on a desktop that plays through PulseAudio it would contend for
# PulseAudio's socket at the next login. The tests start it themselves, so
# there it is disabled again and the desktop keeps PulseAudio.
if [[ " ${missing[*]} " == *" pipewire-pulse "* ]] &&
  systemctl --global is-enabled pulseaudio.socket >/dev/null 2>&1; then
  echo "setup: leaving PulseAudio as the desktop's sound server"
  "${sudo[@]}" systemctl --global disable pipewire-pulse.socket pipewire-pulse.service >/dev/null 2>&1 || true
fi
