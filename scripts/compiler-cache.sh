# Sourced by the scripts that build: every compiler call of the project's
# CMake builds goes through ccache, whose cache lives with the other caches
# outside the checkout (the Windows libraries' prefix is a cache of its own,
# rebuilt only when its recipe changes, so wxMSW's build does not use it):
#   ${ORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-tickets}/ccache
#
# A clean clone in another folder hits the objects that an earlier one made:
# ccache hashes paths under the checkout relative to it (base_dir), and the
# compilers write them relative into the objects too (CMakeLists.txt maps
# the source folder to "." with -ffile-prefix-map), so the debug information
# names the sources of the clone that is debugged, from its own root.
#
# Without ccache on the machine (scripts/setup installs it) builds go on
# without a cache. ORVANE_CCACHE=0 turns it off.
#
# Functions for the phase table of scripts/test:
#   compiler_cache_counts   prints "<hits> <misses>" of the cache so far
if [ "${ORVANE_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-${ORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-tickets}/ccache}"
  # Room for every build of about ten trees: one tree's Linux, sanitizer,
  # fuzzing and both Windows builds take about 180 MB, compressed.
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"
  CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
  export CCACHE_BASEDIR
  # The folder a compiler runs in is not part of the key: the prefix map
  # keeps it out of the objects.
  export CCACHE_NOHASHDIR=1
  # CMake takes these as the default launchers of every build folder it
  # configures anew.
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  mkdir -p "$CCACHE_DIR"
else
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
fi

compiler_cache_counts() {
  if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
    echo "0 0"
    return
  fi
  ccache --print-stats | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }'
}
