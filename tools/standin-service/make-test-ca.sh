#!/bin/sh
# Creates a throwaway certificate authority and the leaf certificates that the
# stand-in service presents. Every key is made on this machine and stays in
# OUTDIR; nothing here is meant to be committed or trusted outside tests.
#
#   make-test-ca.sh OUTDIR
#
# Files already present are kept, so repeated runs (and parallel test setups
# sharing one OUTDIR after the first run) reuse them. A leaf that is about to
# expire, or that the current CA did not sign, is made again; a CA that is
# missing or about to expire is made again together with every leaf.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"
umask 077

# Test runs started side by side may share OUTDIR; only one of them makes files.
if command -v flock >/dev/null 2>&1; then
    exec 9>"$out/.lock"
    flock 9
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/standin-ca.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Chromium refuses leaf certificates valid for more than 398 days.
LEAF_DAYS=397
CA_DAYS=3650
# Remake anything that expires within the next 30 days.
MIN_LEFT=2592000

serial() {
    # Positive, 124 random bits.
    echo "0x1$(openssl rand -hex 15)"
}

still_valid() {
    openssl x509 -checkend "$MIN_LEFT" -noout -in "$1" >/dev/null 2>&1
}

make_ca() {
    cat >"$work/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = v3_ca
[dn]
CN = Tessivo Stand-in Test CA (throwaway)
O = Tessivo local tests
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
    openssl req -x509 -new -newkey rsa:2048 -nodes -sha256 -days "$CA_DAYS" \
        -set_serial "$(serial)" -config "$work/ca.cnf" \
        -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
    mv -f "$work/ca.key" "$out/ca.key"
    mv -f "$work/ca.pem" "$out/ca.pem"
    chmod 644 "$out/ca.pem"
    echo "made $out/ca.pem" >&2
}

# make_leaf NAME CN SAN
make_leaf() {
    name=$1 cn=$2 san=$3
    cat >"$work/$name.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = $cn
O = Tessivo local tests
[v3_leaf]
subjectAltName = $san
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
CNF
    openssl req -new -newkey rsa:2048 -nodes -sha256 -config "$work/$name.cnf" \
        -keyout "$work/$name.key" -out "$work/$name.csr" 2>/dev/null
    openssl x509 -req -sha256 -days "$LEAF_DAYS" -set_serial "$(serial)" \
        -in "$work/$name.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" \
        -extfile "$work/$name.cnf" -extensions v3_leaf \
        -out "$work/$name.pem" 2>/dev/null
    mv -f "$work/$name.key" "$out/$name.key"
    mv -f "$work/$name.pem" "$out/$name.pem"
    chmod 644 "$out/$name.pem"
    echo "made $out/$name.pem" >&2
}

leaf_ok() {
    [ -s "$out/$1.pem" ] && [ -s "$out/$1.key" ] && still_valid "$out/$1.pem" &&
        openssl verify -CAfile "$out/ca.pem" "$out/$1.pem" >/dev/null 2>&1
}

if ! { [ -s "$out/ca.pem" ] && [ -s "$out/ca.key" ] && still_valid "$out/ca.pem"; }; then
    rm -f "$out/server.pem" "$out/server.key" "$out/wronghost.pem" "$out/wronghost.key"
    make_ca
fi
leaf_ok server || make_leaf server localhost "DNS:localhost, IP:127.0.0.1"
leaf_ok wronghost || make_leaf wronghost wrong.invalid "DNS:wrong.invalid"
