#!/usr/bin/env bash
# The installer acceptance run on the Debian package: builds and validates it (scripts/package.sh),
# unpacks it into a temporary root without installing anything, and runs every acceptance
# scenario with the unpacked client, started through its /usr/bin link, the way an installer's
# harness does (scripts/installer_harness.py). Uses the caller's display, or a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."

# --debian13: the same in the Debian 13 root (scripts/debian13.sh), against its Qt 6.8, into
# build/release-debian13: the package for Debian 13, whose engine Debian still fixes.
if [ "${1:-}" = --debian13 ]; then
  shift
  source scripts/debian13.sh
  in_debian13 env TESSIVO_RELEASE_DIR="${TESSIVO_RELEASE_DIR:-build/release-debian13}" bash scripts/package-acceptance.sh "$@"
  exit
fi
started=$SECONDS

bash scripts/package.sh
build_dir=$(realpath -m "${TESSIVO_RELEASE_DIR:-build/release}")
debs=("$build_dir"/tessivo_*.deb)
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
origin=$(sed -n 's/^TESSIVO_SERVICE_ORIGIN:STRING=//p' "$build_dir/CMakeCache.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"
client="$root/usr/bin/tessivo"
if [ ! -L "$client" ] || [ "$(realpath "$client")" != "$root/usr/lib/tessivo/tessivo" ]; then
  echo "$client is not a link to the program in /usr/lib/tessivo" >&2
  exit 1
fi
before=$(find "$root" -printf '%p %s %T@\n' | sort)

if [ -z "${DISPLAY:-}" ]; then
  source scripts/xvfb.sh
  start_xvfb
  trap 'kill "$XVFB_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

echo "== acceptance runs of $(basename "$deb") through $client"
python3 scripts/installer_harness.py "$client" "$work" "$version" "$origin"

# An installed client runs as a user who may not write to its folder.
if [ "$before" != "$(find "$root" -printf '%p %s %T@\n' | sort)" ]; then
  echo "the runs changed the unpacked package" >&2
  exit 1
fi
echo "== package acceptance passed in $((SECONDS - started)) s"
