# Shared by scripts/run and scripts/test: installs what the build needs and configures a build tree.
# Sourced, not run.

ZARN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZARN_PACKAGES=(g++ cmake ninja-build libboost1.81-dev libsqlite3-dev libgtest-dev libgmock-dev
  libbenchmark-dev coreutils)

zarn_install_packages() {
  local missing=()
  local p
  for p in "${ZARN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
