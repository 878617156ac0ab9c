# Sourced by every script that builds the client against the local stand-in service (the demo,
# the screenshots, the tests, the sanitizer builds, the benchmarks): how such a build
# is configured, written once, and an engine trust store that takes the stand-in's test authority.

# The stand-in port of the test builds; two test builds side by side need different ones.
standin_test_port=${TESSIVO_TEST_PORT:-47444}

# Configures the build folder $2 from the source folder $1 for a stand-in service on port $3: the
# stand-in's test authority made (or kept) in $2/standin-ca and compiled in as the extra CA, and
# the engine's remote debugging let through (the tests and benchmarks drive pages with it).
# Further arguments go to cmake (build type, options).
configure_standin_build() {
  local source=$1 dir=$2 standin_port=$3
  shift 3
  bash tools/standin-service/make-test-ca.sh "$dir/standin-ca" >/dev/null
  # Where ccache is installed, builds of several folders and checkouts share their compiled units.
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$source" -B "$dir" -DTESSIVO_SERVICE_ORIGIN="https://localhost:$standin_port" \
    -DTESSIVO_EXTRA_CA="$dir/standin-ca/ca.pem" -DTESSIVO_REMOTE_DEBUGGING=ON "${launcher[@]}" "$@" >/dev/null
}

# Configures and builds the test build in $1 for a stand-in service on port $2: the client, its
# tests and the benchmark programs, with any use of deprecated Qt API an error.
build_for_tests() {
  configure_standin_build . "$1" "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSIVO_DEPRECATED_AS_ERRORS=ON \
    -DTESSIVO_BENCH=ON
  cmake --build "$1" -j"$(nproc)"
}

# What the tests run in: the engine's sandbox off only as root (Qt WebEngine refuses to start it
# there), no inherited proxy (the tests decide the proxy themselves) and a virtual display of
# their own, gone when the calling script ends.
enter_test_environment() {
  [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  source scripts/xvfb.sh
  start_xvfb
}

# Configures the build folder (TESSIVO_BUILD_DIR, else build/dev) and sets build_dir and port. A
# folder configured before, by these scripts or by scripts/test.sh, keeps the stand-in port it
# was built for, so sharing it rebuilds only what changed.
configure_dev_build() {
  build_dir=$(realpath -m "${TESSIVO_BUILD_DIR:-build/dev}")
  port=47443
  local cached
  cached=$(grep -s '^TESSIVO_SERVICE_ORIGIN:' "$build_dir/CMakeCache.txt" || true)
  case "$cached" in *=https://localhost:[0-9]*) port=${cached##*:} ;; esac
  configure_standin_build . "$build_dir" "$port" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# Makes the NSS store $1 (the engine reads $HOME/.pki/nssdb) trust the stand-in's authority, so
# that the engine takes the stand-in as a user's machine takes the real service: no certificate
# errors, and none printed. Needs build_dir set to a build configured by configure_standin_build.
trust_standin_ca() {
  local store=$1
  mkdir -p "$store"
  [ -f "$store/cert9.db" ] || certutil -N -d "sql:$store" --empty-password
  # The authority is made again when it nears its end; the store holds the current one.
  certutil -D -d "sql:$store" -n tessivo-standin >/dev/null 2>&1 || true
  certutil -A -d "sql:$store" -t "C,," -n tessivo-standin -i "$build_dir/standin-ca/ca.pem"
}
