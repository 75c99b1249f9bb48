#!/usr/bin/env bash
# Runs the 32-bit Windows build for real, on a machine whose kernel runs no
# 32-bit x86 code: a small Debian i386 system with a 32-bit wine, booted in
# qemu-system-i386 by software emulation (no KVM needed).
#
#   scripts/win32_guest.sh [BUILD_DIR [COMMAND]]
#
# BUILD_DIR (default build/windows-x86) appears in the guest at the same
# path, with tests/windows/user_check.sh and examples/ beside its programs
# in guest/; COMMAND runs there under /bin/sh with `wine` on the PATH.
# Without COMMAND: each test program (tests/*_tests.exe), then the tool as
# a user runs it (guest/user_check.sh). The guest's output is
# printed; the exit status is the command's (1 if the guest gave none).
#
# The guest is built once (debootstrap from this machine's Debian mirror,
# 1.5 GB; doc/building.md says how long it takes) into $PLEXA_WIN32_GUEST (default
# /var/cache/win32-guest), outside the checkout, so that a fresh clone on
# the same machine reuses it; later runs boot it in about a minute. Building it
# needs root (debootstrap); each run writes only to a temporary overlay, so
# the cache stays as built.
#
# Cache layout: root/ (the system), vmlinuz, initrd.img, .built (all there);
# base.img (root/ as an ext4 image with this script's init, made on first
# use) and base.img.done.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:-$here/build/windows-x86}" && pwd)
shift || true
cmd=${*:-}
cache=${PLEXA_WIN32_GUEST:-/var/cache/win32-guest}
root=$cache/root

need=()
for p in qemu-system-x86 qemu-utils debootstrap qemu-user-static e2fsprogs; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq "${need[@]}"
fi

# One builder at a time; a second run waits for the first one's guest.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -w 3600 9

if [ ! -f "$cache/.built" ]; then
  echo "building the 32-bit guest in $cache (several minutes, once)"
  # debootstrap's second stage runs i386 programs: through qemu-user,
  # registered by hand where no binfmt service does it.
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > /proc/sys/fs/binfmt_misc/register
  # This machine's own Debian mirror: the first one its enabled sources
  # name (files that apt has turned off, ending otherwise, do not count).
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
             /etc/apt/sources.list.d/*.sources 2>/dev/null |
           awk '/^(URIs:|deb) +[a-z]+:\/\// {print $2}' |
           grep -v security | grep -m1 debian || true)
  mirror=${mirror:-http://deb.debian.org/debian}
  rm -rf "$root" "$cache/base.img" "$cache/base.img.done"
  # The packages are fetched and unpacked first; before they are set up,
  # the kernel's initramfs is told to hold only what this guest boots from
  # (virtio disks, ext4): by default it takes every driver, one emulated
  # program start each, most of the build's time.
  debootstrap --foreign --arch=i386 --variant=minbase \
    --include=linux-image-686,wine32,wine,udev,kmod bookworm "$root" "$mirror"
  mkdir -p "$root/etc/initramfs-tools/conf.d" \
    "$root/usr/share/initramfs-tools/modules.d"
  echo MODULES=list > "$root/etc/initramfs-tools/conf.d/plexa-guest"
  printf '%s\n' virtio_pci virtio_blk ext4 \
    > "$root/usr/share/initramfs-tools/modules.d/plexa-guest"
  chroot "$root" /debootstrap/debootstrap --second-stage
  for m in proc sys dev; do umount -l "$root/$m" 2>/dev/null || true; done
  cp "$root"/boot/vmlinuz-* "$cache/vmlinuz"
  cp "$(ls "$root"/boot/initrd.img-* | head -1)" "$cache/initrd.img"
  touch "$cache/.built"
fi

# The system as a disk image, made once from root/ (mke2fs copies a folder
# in itself: no loop mount). Its init mounts the second disk, the run's
# own, at the build folder's path and runs guest/run.sh from it.
if [ ! -f "$cache/base.img.done" ]; then
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' EXIT
  cat > "$stage/plexa-init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc; mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
dir=$(cat /proc/cmdline | tr ' ' '\n' | sed -n 's/^plexa.dir=//p')
mkdir -p "$dir" && mount /dev/vdb "$dir" && sh "$dir/guest/run.sh"
sync; echo o > /proc/sysrq-trigger
INIT
  chmod 755 "$stage/plexa-init"
  rm -f "$cache/base.img"
  truncate -s 4G "$cache/base.img"
  mkfs.ext4 -q -F -d "$root" "$cache/base.img"
  # mke2fs took root/ as it is; the init and wine's name on the PATH go in
  # with debugfs, again without mounting.
  debugfs -w -R "write $stage/plexa-init plexa-init" "$cache/base.img" >/dev/null
  debugfs -w -R "sif plexa-init mode 0100755" "$cache/base.img" >/dev/null
  debugfs -w -R "symlink usr/local/bin/wine /usr/lib/wine/wine" \
    "$cache/base.img" >/dev/null
  touch "$cache/base.img.done"
  rm -rf "$stage"; trap - EXIT
fi
flock -u 9

# This run's disks: an overlay over the system (so the cache stays as it
# is) and the build folder with guest/ beside it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qemu-img create -q -f qcow2 -b "$cache/base.img" -F raw "$work/system.qcow2"
mkdir -p "$work/data/tests" "$work/data/guest"
find "$dir" -maxdepth 1 -name '*.exe' -exec cp {} "$work/data/" \;
find "$dir/tests" -maxdepth 1 -name '*.exe' -exec cp {} "$work/data/tests/" \; \
  2>/dev/null || true
cp -r "$here/examples" "$here/tests/windows/user_check.sh" "$work/data/guest/"
default='st=0
for t in tests/*_tests.exe; do
  echo "=== $t"
  timeout 1200 wine "$t" --gtest_brief=1 > /tmp/out 2>&1 || st=1
  cat /tmp/out
done
echo "=== the tool as a user runs it"
sh guest/user_check.sh > /tmp/out 2>&1 || st=1
cat /tmp/out
exit $st'
cat > "$work/data/guest/run.sh" <<GUEST
# A user's locale: wine spells Windows names in the Unix locale's
# character set, and without UTF-8 there it cannot make Cyrillic or
# Japanese names at all.
export HOME=/root WINEDEBUG=-all PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
cd "$dir"
echo "=== guest: \$(uname -m), \$(wine --version)"
( ${cmd:-$default} )
echo "=== status \$?"
GUEST
# Room for the tests' files and a page over 1 GB.
size=$(( $(du -sm "$work/data" | cut -f1) + 4096 ))
truncate -s "${size}M" "$work/data.img"
mkfs.ext4 -q -F -d "$work/data" "$work/data.img"

timeout 5400 qemu-system-i386 -m 3000 -kernel "$cache/vmlinuz" \
  -initrd "$cache/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/plexa-init quiet panic=1 plexa.dir=$dir" \
  -drive file="$work/system.qcow2",if=virtio,format=qcow2 \
  -drive file="$work/data.img",if=virtio,format=raw \
  -nographic -no-reboot > "$work/log" 2>&1 || true
sed -n '/^=== guest/,/^=== status/p' "$work/log" | tr -d '\r'
status=$(sed -n 's/^=== status \([0-9]*\).*/\1/p' "$work/log" | tail -1)
if [ -z "$status" ]; then
  echo "the guest gave no status; its console:"
  tail -30 "$work/log" | tr -d '\r'
fi
exit "${status:-1}"
