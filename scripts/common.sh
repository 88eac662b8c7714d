# Shared by ./test and ./run: installs what is missing and configures a build.
# shellcheck shell=bash

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

# Debian packages the project needs; benchmark-only peers are installed by bench/compare.
QVTL_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev xvfb xauth openbox xdotool
  libcli11-dev nlohmann-json3-dev
  clang clang-tidy clang-format libclang-rt-14-dev
  strace
)

# What the Windows cross build and its tests under Wine need: the compilers, Qt's source package
# (scripts/build-windows-qt; dpkg-dev unpacks it), a font for the offscreen platform, NSIS for the
# installer.
QVTL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64 dpkg-dev fonts-dejavu-core nsis zip)

install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Another program (an upgrade, a second ./test) may hold the package manager's lock: wait for it
  # rather than fail, and say so, since the wait can be long (apt-get tells whom it waits for).
  say "waiting up to $QVTL_LOCK_WAIT_SECONDS s whenever another program holds the package manager's lock"
  local wait_lock=(-o "DPkg::Lock::Timeout=$QVTL_LOCK_WAIT_SECONDS")
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# How long install_missing waits for another program's hold on the package manager.
QVTL_LOCK_WAIT_SECONDS=${QVTL_LOCK_WAIT_SECONDS:-600}

# Number of parallel jobs: the machine's cores, at most 8 to keep memory in bounds; QVTL_JOBS sets
# it by hand (several builds side by side on one machine).
build_jobs() {
  local n
  if [ -n "${QVTL_JOBS:-}" ]; then echo "$QVTL_JOBS"; return; fi
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -gt 8 ] && n=8
  echo "$n"
}

configure_preset() {
  local preset=$1; shift
  local extra=()
  [ "${CI:-}" = "true" ] && extra+=(-DQVTL_WERROR=ON)
  say "configuring ($preset)"
  cmake --preset "$preset" "${extra[@]}" "$@" >/dev/null
}
