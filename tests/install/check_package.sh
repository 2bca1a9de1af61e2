#!/usr/bin/env bash
# Checks the Debian package that `cmake --workflow --preset package` built in
# BUILD (default build/package): its control fields, its file list, and that
# the packed program runs and needs no shared library.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/package}
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

packages=("$build"/tarvex_*.deb)
[ "${#packages[@]}" -eq 1 ] && [ -f "${packages[0]}" ] ||
  { echo "expected one tarvex_*.deb in $build, found: ${packages[*]}"; exit 1; }
package=${packages[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "checking $package"

for field in Package:tarvex "Version:$version"; do
  got=$(dpkg-deb -f "$package" "${field%%:*}")
  [ "$got" = "${field#*:}" ] || fail "field ${field%%:*} is '$got', not '${field#*:}'"
done
for field in Maintainer Description Architecture; do
  [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "field $field is empty"
done
# The program is linked statically: nothing to depend on.
for field in Depends Pre-Depends; do
  [ -z "$(dpkg-deb -f "$package" "$field")" ] || fail "the package has a $field field"
done

expected="./usr/
./usr/bin/
./usr/bin/tarvex
./usr/share/
./usr/share/bash-completion/
./usr/share/bash-completion/completions/
./usr/share/bash-completion/completions/tarvex
./usr/share/doc/
./usr/share/doc/tarvex/
./usr/share/doc/tarvex/changelog.gz
./usr/share/doc/tarvex/copyright
./usr/share/lintian/
./usr/share/lintian/overrides/
./usr/share/lintian/overrides/tarvex
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/tarvex.1.gz
./usr/share/tarvex/
./usr/share/tarvex/message
./usr/share/tarvex/messageEN"
got=$(dpkg-deb -c "$package" | awk '{print $6}' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "the package holds
$got
instead of
$expected"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
cmp -s LICENSE "$unpacked/usr/share/doc/tarvex/copyright" || fail "copyright is not LICENSE"
got=$("$unpacked/usr/bin/tarvex" --version) || fail "the packed program ended with status $?"
[ "$got" = "tarvex $version" ] || fail "the packed program says '$got'"
! readelf -d "$unpacked/usr/bin/tarvex" | grep -q NEEDED ||
  fail "the packed program needs shared libraries"

# lintian, where it is installed (CI installs it): no error and no warning;
# what it is told to pass over stands in the overrides, each with a reason.
if command -v lintian >/dev/null; then
  status=0
  findings=$(lintian --fail-on error,warning --info --pedantic "$package" 2>&1) || status=$?
  findings=$(grep -v '^running with root privileges' <<<"$findings" || true)
  echo "lintian: ${findings:-nothing to report}"
  [ "$status" -eq 0 ] && ! grep -q '^[EW]: ' <<<"$findings" ||
    fail "lintian reports errors or warnings (status $status)"
else
  echo "lintian is not installed: not run (Debian package lintian)"
fi

[ "$failures" -eq 0 ] && echo "the package is complete"
