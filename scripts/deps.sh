# Debian packages the build and the test suite need. Sourced by scripts/test,
# scripts/demo, scripts/fuzz, scripts/package, bench/run and bench/soak.
RXLINK_BUILD_PACKAGES="cmake ninja-build g++ libgtest-dev libncurses-dev nlohmann-json3-dev"
# The package tests (tests/package/): CPack's dpkg-shlibdeps and file,
# man and groff for the manual pages, YAML and HCL parsers and
# systemd-analyze for the fleet manifests; ser2net, the serial device server
# the device-server tests put in front of the simulator; lrzsz, whose sx is
# the standard XMODEM sender the terminal's download is tried against.
RXLINK_TEST_PACKAGES="tmux procps python3 python3-xmodem dpkg-dev file man-db groff-base python3-yaml python3-pyhcl systemd ser2net lrzsz"
# scripts/package: the package tests' tools, and lintian.
RXLINK_PACKAGE_PACKAGES="dpkg-dev file man-db groff-base python3 python3-yaml python3-pyhcl systemd lintian"
# scripts/fuzz: Debian's clang, and its runtime (libFuzzer, the sanitizers),
# which clang only recommends.
RXLINK_FUZZ_PACKAGES="clang libclang-rt-dev"
# bench/run: the peers it is compared with, tmux for the terminals, and
# ser2net for the device-server figure.
RXLINK_BENCH_PACKAGES="python3 tmux lrzsz picocom minicom ser2net"

# rxlink_ensure_packages PKG... : installs what is missing (as root, with
# apt-get), or prints the one sudo line needed and fails.
rxlink_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
      { apt-get update >&2 && apt-get install -y --no-install-recommends "${missing[@]}" >&2; } ||
      { echo "apt-get could not install: ${missing[*]}" >&2; return 1; }
    return 0
  fi
  echo "missing packages; run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  return 1
}
