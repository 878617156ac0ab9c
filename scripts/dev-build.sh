# Sourced by the demo and screenshot scripts: a development build of the client pointed at the
# local stand-in service, and an engine trust store that takes the stand-in's test authority.

# Configures the build folder (TESSIVO_BUILD_DIR, else build/dev) and sets build_dir and port. A
# folder configured before, by these scripts or by scripts/test.sh, keeps the stand-in port it
# was built for, so sharing it rebuilds only what changed.
configure_dev_build() {
  build_dir=$(realpath -m "${TESSIVO_BUILD_DIR:-build/dev}")
  port=47443
  local cached
  cached=$(grep -s '^TESSIVO_SERVICE_ORIGIN:' "$build_dir/CMakeCache.txt" || true)
  case "$cached" in *=https://localhost:[0-9]*) port=${cached##*:} ;; esac
  bash tools/standin-service/make-test-ca.sh "$build_dir/standin-ca" >/dev/null
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSIVO_SERVICE_ORIGIN="https://localhost:$port" \
    -DTESSIVO_EXTRA_CA="$build_dir/standin-ca/ca.pem" >/dev/null
}

# Makes the NSS store $1 (the engine reads $HOME/.pki/nssdb) trust the stand-in's authority, so
# that the engine takes the stand-in as a user's machine takes the real service: no certificate
# errors, and none printed. Needs configure_dev_build first.
trust_standin_ca() {
  local store=$1
  mkdir -p "$store"
  [ -f "$store/cert9.db" ] || certutil -N -d "sql:$store" --empty-password
  # The authority is made again when it nears its end; the store holds the current one.
  certutil -D -d "sql:$store" -n tessivo-standin >/dev/null 2>&1 || true
  certutil -A -d "sql:$store" -t "C,," -n tessivo-standin -i "$build_dir/standin-ca/ca.pem"
}
