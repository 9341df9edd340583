#!/usr/bin/env bash
# CI's fresh-machine stage: proves that the README's two commands work on a
# minimal Debian 12, so that scripts/setup.sh cannot silently rely on a
# package that the build machine happens to have.
#
# Makes a root with `debootstrap --variant=minbase` (plus git and
# ca-certificates) from the machine's configured Debian source, copies the
# machine's apt configuration in, clones the committed HEAD of this checkout
# into it (with shared/'s Android table and yyjson release beside it, as CI
# has them), and runs `bash scripts/run.sh` and `bash scripts/test.sh` there
# in a chroot, bounded by FRESH_TIMEOUT seconds (default 2400). The second
# run of the test command, against the self-contained library, is left out
# (KELVOR_TEST_SELF_CONTAINED=0; set it to 1 for it): CI ran it in its first
# stage, and it needs no package beyond the first run's (the static C++
# runtime comes with g++).
#
# Everything runs in a private mount namespace and its own PID namespace:
# the mounts (proc, dev, sys) never show on the machine and vanish with the
# namespace, and no process started inside outlives the stage. The root,
# under /var/tmp, is removed with `rm -rf --one-file-system` only after
# checking that nothing under it is still mounted.
#
# FRESH_CPUS=N runs the inside build on the first N processors only (the
# commands build with nproc jobs); by default it uses them all, since CI runs
# this stage on its own. FRESH_KEEP=1 keeps the root for inspection.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The inside part: runs as PID 1 of the new namespaces.
if [ "${1:-}" = "--inside" ]; then
  root=$2
  . scripts/unstable.sh
  mirror=$(debian_uri)
  say() { echo "fresh-machine: $* ($(($(date +%s) - t0)) s)"; }
  t0=$(date +%s)
  echo "fresh-machine: debootstrap bookworm from $mirror into $root"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" \
    >"$root.debootstrap.log" 2>&1 || { tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
  say "root made"

  # The machine's apt configuration replaces the one debootstrap wrote, so
  # apt inside reaches the same sources with the same options.
  rm -f "$root/etc/apt/sources.list"
  cp -a /etc/apt/. "$root/etc/apt/"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  [ -f /etc/hosts ] && cp -L /etc/hosts "$root/etc/hosts"
  # Package scripts start no services inside the chroot (nginx-light would
  # otherwise start on the machine's port 80).
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"

  git clone -q --no-hardlinks "$repo" "$root/root/kelvor"
  git -C "$root/root/kelvor" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
  say "cloned $(git -C "$repo" rev-parse --short HEAD)"
  # The folders of shared/ read beside the project, as CI has them:
  # Android's C library table, and the yyjson release of the self-contained
  # build.
  for d in android yyjson-0.12.0; do
    if [ -d "$repo/../shared/$d" ]; then
      mkdir -p "$root/root/shared"
      cp -a "$repo/../shared/$d" "$root/root/shared/"
    fi
  done

  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind -o ro /sys "$root/sys" 2>/dev/null || mount --rbind /sys "$root/sys"

  cpus=()
  if [ -n "${FRESH_CPUS:-}" ]; then cpus=(taskset -c "0-$((FRESH_CPUS - 1))"); fi
  # KELVOR_FRESH_ROOT: the tests may install and purge the library's own
  # packages here, which they never do on a machine of its own.
  "${cpus[@]}" chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb KELVOR_FRESH_ROOT=1 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    KELVOR_TEST_SELF_CONTAINED="${KELVOR_TEST_SELF_CONTAINED:-0}" \
    bash -c 'cd /root/kelvor && bash scripts/run.sh && bash scripts/test.sh'
  say "both commands passed"
  exit 0
fi

limit=${FRESH_TIMEOUT:-2400}
root=$(mktemp -d /var/tmp/kelvor-fresh.XXXXXX)
chmod 755 "$root"   # apt inside drops to the _apt user, which must reach /var
start=$(date +%s)

# Mount points at or under the root, as the machine sees them.
mounted_under() {
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo
}

cleanup() {
  local left
  left=$(mounted_under)
  if [ -n "$left" ]; then
    echo "fresh-machine: still mounted under $root, not removed:" >&2
    echo "$left" >&2
    return 1
  fi
  if [ -n "${FRESH_KEEP:-}" ]; then
    echo "fresh-machine: root kept at $root"
  else
    $SUDO rm -rf --one-file-system "$root" "$root.debootstrap.log"
  fi
}

rc=0
timeout --kill-after=30 "$limit" \
  $SUDO unshare --mount --propagation private --pid --fork --kill-child \
  bash "$repo/scripts/fresh_machine.sh" --inside "$root" || rc=$?
[ "$rc" -ne 124 ] || echo "fresh-machine: timed out after $limit s" >&2
cleanup || rc=1
echo "fresh-machine: $([ "$rc" -eq 0 ] && echo passed || echo "failed ($rc)") in $(($(date +%s) - start)) s"
exit "$rc"
