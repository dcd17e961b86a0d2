#!/usr/bin/env bash
# The Debian package as a machine would get it: its control fields, its
# files, and an unattended run of the unpacked rxlink against the unpacked
# rxlink-sim that downloads every file.
#
#   check_package.sh FILE.deb           a package scripts/package built
#   check_package.sh --cpack BUILD_DIR  packs BUILD_DIR first (the test suite)
#
# The package is unpacked into a scratch root (dpkg-deb -x), not installed.
# Exit status 0 when every check passed.
set -euo pipefail

scratch=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failed=1
  fi
}

if [ "${1:-}" = --cpack ]; then
  build=$(cd "$2" && pwd)
  # The package of the build tree as it is, made in the scratch directory
  # so the tree gets nothing but CPack's own files.
  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; exit 1; }
  deb=$(ls "$scratch"/out/rxlink_*.deb)
  expected_name=$(sed -n 's/^set(CPACK_DEBIAN_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  check "the package is named $expected_name" test "$(basename "$deb")" = "$expected_name"
else
  deb=$1
fi
echo "package: $deb"

# Control fields: the dependencies are what dpkg-shlibdeps found, shared
# libraries only.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
only_libraries() {
  local d
  IFS=',' read -ra deps <<<"$depends"
  for d in "${deps[@]}"; do
    d=${d# }
    [[ $d =~ ^lib[a-z0-9.+-]+(\ \(\>=\ [^\)]+\))?$ ]] || { echo "  not a shared library's package: $d"; return 1; }
  done
}
check "Depends holds only shared libraries' packages" only_libraries
for lib in libc6 libstdc++6 libncursesw6; do
  check "Depends names $lib with its version" grep -q "\\b$lib (>= " <<<"$depends"
done
check "Package: rxlink" test "$(dpkg-deb -f "$deb" Package)" = rxlink
check "Version matches the program's (5.4.x)" grep -q '^5\.4\.' <<<"$(dpkg-deb -f "$deb" Version)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/rxlink usr/bin/rxlink-sim; do
  check "$f is an executable" test -x "$root/$f"
done
for f in usr/share/man/man1/rxlink.1.gz usr/share/man/man1/rxlink-sim.1.gz usr/share/doc/rxlink/copyright \
  usr/share/doc/rxlink/changelog.gz usr/share/doc/rxlink/README.md usr/share/doc/rxlink/README.rxlink-sim.md \
  usr/share/doc/rxlink/fleet.md usr/share/doc/rxlink/examples/rxlink@.service \
  usr/share/doc/rxlink/examples/rxlink@.timer usr/share/doc/rxlink/examples/rxlink-alert@.service \
  usr/share/doc/rxlink/examples/crontab.example usr/share/doc/rxlink/examples/kubernetes/rxlink-ridge.yaml \
  usr/share/doc/rxlink/examples/nomad/rxlink-ridge.nomad.hcl usr/share/doc/rxlink/examples/container/Containerfile; do
  check "$f is there" test -f "$root/$f"
done
check "nothing outside /usr" test "$(ls "$root")" = usr

man_quiet() {  # the page renders, without a warning
  local err
  err=$(MANWIDTH=80 man --warnings -l -Tutf8 "$1" 2>&1 >/dev/null) && [ -z "$err" ] || { echo "  $err"; return 1; }
}
check "man -l reads rxlink.1.gz without a warning" man_quiet "$root/usr/share/man/man1/rxlink.1.gz"
check "man -l reads rxlink-sim.1.gz without a warning" man_quiet "$root/usr/share/man/man1/rxlink-sim.1.gz"

version=$("$root/usr/bin/rxlink" --version)
check "rxlink --version: $version" grep -qx 'rxlink 5\.4\.00 release [A-Z0-9]*' <<<"$version"

# An unattended run of the unpacked programs: the demo receiver on a
# pseudo-terminal, a direct line, every closed file downloaded.
sim=$root/usr/bin/rxlink-sim
"$sim" --demo --link "$scratch/rx1" --ready-file "$scratch/ready" --max-seconds 300 \
  >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
for _ in $(seq 200); do [ -s "$scratch/ready" ] && break; sleep 0.05; done
check "rxlink-sim --demo is ready" test -s "$scratch/ready"
mkdir -p "$scratch/home" "$scratch/work"
printf '1 name\n     555-0147\n     2400,N,8,1,F\n' >"$scratch/home/PHONENUM.LST"
status=0
(cd "$scratch/work" &&
  RXLINK_HOME=$scratch/home RXLINK_COM2=$scratch/rx1 RXLINK_CONSOLE=headless \
    RXLINK_EVENTS=$scratch/events.jsonl timeout 120 "$root/usr/bin/rxlink" -c 0 -md dl/ -h night \
    </dev/null >"$scratch/run.out" 2>"$scratch/run.err") || status=$?
check "rxlink -c 0 ended with status 0 (was $status)" test "$status" -eq 0
[ "$status" -eq 0 ] || cat "$scratch/run.err"

# Every file but the one being recorded, byte for byte as the simulator
# holds it, behind the 8170-byte header.
files=$("$sim" --demo --print-model | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["files"]))')
arrived() {
  local n want got=0 f
  for ((n = 0; n < files - 1; n++)); do
    "$sim" --demo --dump-file "$n" "$scratch/want"
    for f in "$scratch"/work/dl/*; do
      if cmp -s <(tail -c +8171 "$f") "$scratch/want"; then
        got=$((got + 1))
        break
      fi
    done
  done
  want=$((files - 1))
  [ "$got" -eq "$want" ] && [ "$(ls "$scratch/work/dl" | wc -l)" -eq "$want" ] ||
    { echo "  $got of $want files arrived: $(ls "$scratch/work/dl" | tr '\n' ' ')"; return 1; }
}
check "every closed file of the receiver arrived whole" arrived
check "the summary ends its block" grep -q -- '-----------------------------------------------------------------------------' \
  "$scratch/work/rxlink.SUM"
check "the batch file has a line per file" test "$(grep -c '^CVDRAV -ra dl/' "$scratch/work/night.bat")" -eq $((files - 1))
check "the event log ends with run_end, status 0" \
  python3 -c 'import json,sys; l=[json.loads(x) for x in open(sys.argv[1])]; sys.exit(not (l[-1]["event"]=="run_end" and l[-1]["exit_status"]==0))' \
  "$scratch/events.jsonl"

if [ "$failed" -ne 0 ]; then
  echo "the package check failed"
  exit 1
fi
echo "all package checks passed"
