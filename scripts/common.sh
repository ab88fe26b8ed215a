# Shared by the scripts: installs what the build needs, configures a build tree and keeps the
# release binary current. Sourced, not run.

ZARN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZARN_PACKAGES=(g++ cmake ninja-build libboost1.81-dev libsqlite3-dev libgtest-dev libgmock-dev
  libbenchmark-dev coreutils sqlite3)
# The browser check of the skill documents (core/tests/browser) also needs node and npm: Debian's
# nodejs and npm are installed only when no node is found, so a node from elsewhere is kept.
ZARN_BROWSER_PACKAGES=(chromium-headless-shell)
ZARN_BROWSER_DIR="$ZARN_ROOT/core/tests/browser"
ZARN_RELEASE_DIR="$ZARN_ROOT/build/release"
ZARN_RELEASE_BINARY="$ZARN_RELEASE_DIR/mcp/zarn-mcp"

# zarn_install_packages [package...]: installs those of the packages (default: ZARN_PACKAGES)
# that are missing.
zarn_install_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${ZARN_PACKAGES[@]}")
  # One dpkg-query for the whole list: one call per package costs about 30 ms each.
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
  local missing=()
  local p
  for p in "${wanted[@]}"; do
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

# Installs Chromium, node and npm when missing, and the browser check's npm packages at the
# versions its lockfile pins when they are missing or the lockfile changed.
zarn_install_browser_check() {
  local packages=("${ZARN_BROWSER_PACKAGES[@]}")
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  zarn_install_packages "${packages[@]}"
  local stamp="$ZARN_BROWSER_DIR/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$ZARN_BROWSER_DIR/package-lock.json" -nt "$stamp" ]; then
    echo "installing the browser check's npm packages" >&2
    (cd "$ZARN_BROWSER_DIR" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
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
