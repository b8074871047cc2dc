# Sourced by the build scripts: sets ccache_args to the CMake options that put
# ccache in front of the compilers, when ccache is installed (empty otherwise).
# The cache is keyed by paths relative to the tree, so every copy of the tree
# on the machine (a second clone, a CI checkout) shares it.
# shellcheck shell=bash
ccache_args=()
if command -v ccache >/dev/null && [ "${VMKT_CCACHE:-1}" != 0 ]; then
  # shellcheck disable=SC2034 # used by the scripts that source this
  ccache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  # Debug information names the build's folder; without this a copy of the
  # tree elsewhere would never reuse an object.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
