# Sourced by the stages that run on Debian 13 (trixie): a root of that release beside this
# machine, in which the client is built and tested against its Qt 6.8, the engine the Windows
# client ships with and one that Debian still fixes. The root lives outside the checkout and is
# kept between runs; it is made again when what it must hold changes (the packages that
# install-deps.sh names, and this file). Every run mounts the checkout into it at the same path,
# so a build folder's paths hold inside and out.

debian13_root=${TESSIVO_DEBIAN13_ROOT:-/var/tmp/tessivo-debian13}
# What the root takes needs root: the folder, debootstrap, the mounts, chroot.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo --preserve-env "$@"; fi
}

# The packages a root holds are those install-deps.sh installs, and a stage adds its own through
# that script as it does here.
debian13_fingerprint() {
  cat scripts/install-deps.sh scripts/debian13.sh | sha256sum | cut -c1-16
}

# This machine's Debian mirror, so that the root takes its packages from where the machine does.
debian13_mirror() {
  local uri
  uri=$(grep -hs -m1 -E '^URIs:.*/debian/?$' /etc/apt/sources.list.d/*.sources || true)
  uri=${uri#URIs:}
  uri=$(echo "$uri" | awk '{print $1}')
  [ -n "$uri" ] || uri=$(grep -hs -m1 -oE '^deb +(\[[^]]*\] +)?[a-z]+://[^ ]+/debian/?( |$)' /etc/apt/sources.list |
    grep -oE '[a-z]+://[^ ]+' || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

# Runs a command in root $1 from the checkout (the current folder), as root: /proc, /dev (with
# /dev/shm) and the checkout mounted, a /tmp of its own that goes with the command. The mounts
# live in a mount namespace of the command's own, so nothing is left mounted however it ends.
# The command gets this environment but for the display (it starts its own) and the search path
# (the root's programs, not this machine's).
debian13_run_in() {
  local root=$1
  shift
  local checkout
  checkout=$(pwd -P)
  as_root cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  local command
  command=$(printf '%q ' "$@")
  as_root unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 checkout=$2 command=$3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    # /tmp first: a checkout under /tmp is mounted into it, not hidden by it.
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mkdir -p "$root$checkout"
    mount --bind "$checkout" "$root$checkout"
    exec chroot "$root" /usr/bin/env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      bash -c "cd \"$checkout\" && $command"
  ' debian13-run "$root" "$checkout" "$command"
}

# Makes the root, or keeps the one there when it holds what this checkout asks for. A root is
# made under a second name and takes the real one only when it is complete, so a run that stops
# half-way leaves nothing that looks ready.
ensure_debian13_root() {
  local want stamp="$debian13_root/.tessivo-root"
  want=$(debian13_fingerprint)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "== Debian 13 root: $debian13_root (kept)"
    return 0
  fi
  local started=$SECONDS new="$debian13_root.new" log="$debian13_root.log" mirror
  mirror=$(debian13_mirror)
  echo "== making the Debian 13 root in $debian13_root from $mirror"
  bash scripts/install-deps.sh debootstrap
  as_root rm -rf "$new"
  as_root mkdir -p "$(dirname "$new")"
  as_root debootstrap --variant=minbase trixie "$new" "$mirror" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    return 1
  }
  # The release's fixes as they come, Qt WebEngine's among them.
  as_root tee "$new/etc/apt/sources.list" >/dev/null <<EOF
deb $mirror trixie main
deb $mirror trixie-updates main
deb ${mirror%/debian*}/debian-security trixie-security main
EOF
  # Services that a package would start have no place in a root without an init.
  printf '#!/bin/sh\nexit 101\n' | as_root tee "$new/usr/sbin/policy-rc.d" >/dev/null
  as_root chmod 755 "$new/usr/sbin/policy-rc.d"
  debian13_run_in "$new" bash -c 'apt-get update -qq && bash scripts/install-deps.sh' >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    return 1
  }
  echo "$want" | as_root tee "$new/.tessivo-root" >/dev/null
  as_root rm -rf "$debian13_root"
  as_root mv "$new" "$debian13_root"
  echo "== Debian 13 root made in $((SECONDS - started)) s"
}

# Runs a command in the Debian 13 root (made or kept first).
in_debian13() {
  ensure_debian13_root
  debian13_run_in "$debian13_root" "$@"
}
