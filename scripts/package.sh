#!/usr/bin/env bash
# Builds the Debian package of a release client (the default service, no extra certificate
# authority, no stand-in helper, no remote debugging) in build/release and checks it with the
# validators that distributions run: desktop-file-validate, appstreamcli and lintian, each of which
# must find nothing (a lintian finding the package accepts goes, with its reason, into
# packaging/lintian-overrides).
set -euo pipefail
cd "$(dirname "$0")/.."

# --debian13: the same in the Debian 13 root (scripts/debian13.sh), against its Qt 6.8, into
# build/release-debian13: the package for Debian 13, whose engine Debian still fixes.
if [ "${1:-}" = --debian13 ]; then
  shift
  source scripts/debian13.sh
  in_debian13 env TESSIVO_RELEASE_DIR="${TESSIVO_RELEASE_DIR:-build/release-debian13}" bash scripts/package.sh "$@"
  exit
fi

bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream

build_dir=$(realpath -m "${TESSIVO_RELEASE_DIR:-build/release}")
# Debian's own compiler and linker flags (hardening included), without debug information: the
# package ships a stripped program.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get "$1"; }
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DBUILD_TESTING=OFF -UTESSIVO_SERVICE_ORIGIN -DTESSIVO_EXTRA_CA= -DTESSIVO_STANDIN_HELPER=OFF \
  -DTESSIVO_REMOTE_DEBUGGING=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target tessivo
rm -f "$build_dir"/tessivo_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/tessivo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "cpack made no single package: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

if dpkg-deb -c "$deb" | grep -E 'login-helper|camoufox|\.pem$'; then
  echo "$deb carries development files (above)" >&2
  exit 1
fi

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

echo "== desktop-file-validate"
desktop-file-validate "$tree/usr/share/applications/com.brennick.tessivo.desktop"
echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic "$tree/usr/share/metainfo/com.brennick.tessivo.metainfo.xml"
echo "== lintian"
# Lintian warns when run as root (as CI does); that notice is no finding about the package.
lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" \
  2> >(grep -v 'running with root privileges' >&2)
echo "== $deb: clean"
