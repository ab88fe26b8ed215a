# Shared by the scripts: installs what the build needs, configures a build tree and keeps the
# release binary current. Sourced, not run.

ZARN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZARN_PACKAGES=(g++ cmake ninja-build libboost1.81-dev libsqlite3-dev libgtest-dev libgmock-dev
  libbenchmark-dev coreutils sqlite3)
ZARN_RELEASE_DIR="$ZARN_ROOT/build/release"
ZARN_RELEASE_BINARY="$ZARN_RELEASE_DIR/mcp/zarn-mcp"

zarn_install_packages() {
  # One dpkg-query for the whole list: one call per package costs about 30 ms each.
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${ZARN_PACKAGES[@]}" 2>/dev/null || true)
  local missing=()
  local p
  for p in "${ZARN_PACKAGES[@]}"; do
    [[ $'\n'"$installed"$'\n' == *$'\n'"$p install ok installed"$'\n'* ]] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# zarn_configure BUILD_DIR [cmake args...]
zarn_configure() {
  local dir=$1
  shift
  cmake -S "$ZARN_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

zarn_jobs() {
  nproc 2>/dev/null || echo 2
}

# Makes $ZARN_RELEASE_BINARY current; build output goes to stderr, and nothing when there was
# nothing to do. A configured tree is not configured again, nor are packages checked: ninja alone
# finds what changed (sources, new files, and the CMake files, which make it configure again)
# and costs well under 0.1 s when nothing did.
zarn_build_release() {
  if [ ! -f "$ZARN_RELEASE_DIR/build.ninja" ]; then
    zarn_install_packages >&2
    zarn_configure "$ZARN_RELEASE_DIR" -DCMAKE_BUILD_TYPE=Release -DZARN_BUILD_TESTS=OFF \
      -DZARN_BUILD_BENCHMARKS=OFF >&2
  fi
  (cd "$ZARN_RELEASE_DIR" && ninja -j "$(zarn_jobs)" zarn-mcp) 2>&1 |
    { grep --line-buffered -v -x -E \
      -e '\[0/[0-9]+\] Re-checking globbed directories\.\.\.' -e 'ninja: no work to do\.' ||
      true; } >&2
}
