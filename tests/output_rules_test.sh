#!/usr/bin/env bash
# What replacing an output keeps and where it is written in place, on a
# real system, as root and as the user nobody: owner, group, mode with the
# set-user-ID and set-group-ID bits as this writer's write would leave
# them, an ACL and a user attribute, never a file capability; links that
# another user planted in a sticky folder (with fs.protected_symlinks 1
# and 0, which the test sets and puts back); the sticky-folder,
# bind-mount, append-only and immutable folder, long-name, 40-link and
# file-size-limit cases; /dev/./stdout on a pipe that closes and on a
# file; hard-linked outputs that every failure before the first write
# leaves as they were.
#
#   output_rules_test.sh RASTPACK RASTCROP
#
# It needs root (other users, mounts, the kernel's settings): without it
# the test says so and is skipped (status 77), or fails when CI=true.
set -uo pipefail
pack_built=$(realpath "$1")
crop_built=$(realpath "$2")

ci() { [ "${CI:-}" = true ]; }
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  echo "output_rules: needs root and setpriv to become nobody"
  ci && exit 1
  exit 77
fi

# Everything lives in a folder that nobody may enter; the programs are
# copied there, since the build folder may be closed to other users.
work=$(mktemp -d /tmp/rast-rules.XXXXXX)
chmod 755 "$work"
mkdir "$work/bin" "$work/gcov" "$work/in"
chmod 755 "$work/bin" "$work/in"
chmod 777 "$work/gcov"
cp "$pack_built" "$work/bin/rastpack"
cp "$crop_built" "$work/bin/rastcrop"
pack=$work/bin/rastpack
crop=$work/bin/rastcrop
# Other test runs on this machine (another build folder, another clone)
# set the same kernel settings: one of them at a time, machine-wide.
exec {kernel_lock}>>/tmp/rast-kernel-file-protections.lock
flock "$kernel_lock"
saved_symlinks=$(cat /proc/sys/fs/protected_symlinks)
saved_regular=$(cat /proc/sys/fs/protected_regular)
mounted=()
flagged=()  # folders given chattr +a or +i, which rm -rf cannot empty
cleanup() {
  for f in "${flagged[@]}"; do chattr -a -i "$f" 2>/dev/null; done
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  echo "$saved_symlinks" >/proc/sys/fs/protected_symlinks 2>/dev/null
  echo "$saved_regular" >/proc/sys/fs/protected_regular 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAILED: $*"; }
check() {  # what, command...
  local what=$1
  shift
  if "$@"; then ok; else bad "$what"; fi
}
# The last run failed with exactly `message`.
failed_with() { [ "$status" = 1 ] && [ "$err" = "$1" ]; }

# Inputs: a bitmap with its header, raw bytes (sized by -X/-Y), the PCX
# file rastpack makes of the bitmap, one with a wrong encoding byte, a
# short header, and 5 MB of noise for the file-size limit.
python3 - "$work/in" <<'EOF'
import random, struct, sys
d = sys.argv[1]
rng = random.Random(27)
def put(name, data):
    with open(f"{d}/{name}", "wb") as f:
        f.write(data)
put("in.icn", struct.pack("<4H", 1, 1, 16, 4) + bytes([0, 0, 255, 255, 0xC0, 0xC0, 0x12, 0x34]))
put("raw.icn", bytes(range(256)) * 4)
put("big.icn", struct.pack("<4H", 1, 1, 4000, 10000) + rng.randbytes(500 * 10000))
header = bytearray(128)
header[0:4] = bytes([0x0A, 0x05, 0x00, 0x01])  # encoding byte 0: not run-length
header[8:10] = struct.pack("<H", 7)
header[65] = 1
header[66:68] = struct.pack("<H", 1)
put("bad.pcx", bytes(header) + bytes([0xC2, 0x55]))
put("short.pcx", bytes([0x0A, 0x05, 0x01, 0x01]) + bytes(60))
EOF
chmod 644 "$work/in"/*
"$pack" "$work/in/in.icn" "$work/in/in.pcx" || bad "rastpack does not pack the input"
new_pcx=$work/in/in.pcx
(cd "$work/in" && "$crop" in.pcx back.icn) || bad "rastcrop does not unpack it"
new_icn=$work/in/back.icn
old=old  # no newline: "$(cat f)" would drop it

# Runs a program as root or as nobody in folder `dir`: "as USER DIR PROGRAM
# ARGS...". Its status goes to $status, its standard error to $err.
as() {
  local user=$1 dir=$2
  shift 2
  if [ "$user" = root ]; then
    (cd "$dir" && "$@") 2>"$work/err"
  else
    (cd "$dir" && GCOV_PREFIX=$work/gcov setpriv --reuid=nobody --regid=nogroup --clear-groups "$@") \
      2>"$work/err"
  fi
  status=$?
  err=$(cat "$work/err")
}
inode() { stat -c %i "$1"; }
meta() { stat -c '%U:%G %a' "$1"; }
xattr() {  # file name: the value, in hex, or "none"
  python3 -c 'import os, sys
try: print(os.getxattr(sys.argv[1], sys.argv[2], follow_symlinks=False).hex())
except OSError: print("none")' "$1" "$2"
}
setx() {  # file name hex-value
  python3 -c 'import os, sys; os.setxattr(sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3]))' "$@"
}
# A POSIX ACL as the kernel stores it in system.posix_acl_access: version
# 2, then (tag, permissions, id) entries in order of tag and id. This one is
# user::rw-, user:nobody:rw-, group::r--, mask::rw-, other::r--.
acl=$(python3 -c 'import struct
e = [(1, 6, 0xFFFFFFFF), (2, 6, 65534), (4, 4, 0xFFFFFFFF), (0x10, 6, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)]
print((struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *x) for x in e)).hex())')
# A default ACL for a folder, which its new files inherit as their ACL.
default_acl=$(python3 -c 'import struct
e = [(1, 7, 0xFFFFFFFF), (2, 7, 0), (4, 5, 0xFFFFFFFF), (0x10, 7, 0xFFFFFFFF), (0x20, 5, 0xFFFFFFFF)]
print((struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *x) for x in e)).hex())')
# File capabilities (version 2, cap_net_raw permitted), as setcap writes
# them. The kernel takes them away at every write of the file.
fcaps=$(python3 -c 'import struct; print(struct.pack("<IIIII", 0x02000000, 1 << 13, 0, 0, 0).hex())')
# Gives a file a file capability, raw bytes as setcap writes them: with
# setfattr (the attr package, which CI installs: missing there, it is a
# failure), else with Python's os.setxattr, the same bytes.
set_capability() {  # file hex-value
  if command -v setfattr >/dev/null; then
    setfattr -n security.capability -v "0x$2" "$1"
  else
    ci && bad "setfattr is missing (CI=true)"
    setx "$1" security.capability "$2"
  fi
}
tmp_count() { find "$1" -name '*.rast-*' | wc -l; }

# ------------------------------------------------------------ metadata
# Each row: user, setup, then what must hold afterwards. "replaced": a new
# inode with the new bytes; "in place": the same inode with the new bytes.
echo "== the replaced file's owner, group, mode and attributes"
for user in root nobody; do
  d=$work/meta-$user
  mkdir "$d"
  [ "$user" = nobody ] && chown nobody:nogroup "$d"
  f=$d/s.pcx

  # Owned by nobody:nogroup, set-user-ID and set-group-ID. The replacement
  # keeps the bits that a write of the file would leave: root (CAP_FSETID)
  # keeps both; nobody's write clears set-user-ID, and set-group-ID since
  # the group may execute the file.
  printf %s "$old" >"$f"
  chown nobody:nogroup "$f"
  chmod 6755 "$f"
  before=$(inode "$f")
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, setuid file: status $status $err" [ "$status" = 0 ]
  check "$user, setuid file: contents" cmp -s "$f" "$new_pcx"
  want="nobody:nogroup 6755"
  [ "$user" = nobody ] && want="nobody:nogroup 755"
  check "$user, setuid file: $(meta "$f"), not $want" [ "$(meta "$f")" = "$want" ]
  check "$user, setuid file: replaced" [ "$(inode "$f")" != "$before" ]

  # An ACL and a user attribute.
  rm -f "$f"
  printf %s "$old" >"$f"
  chown nobody:nogroup "$f"
  chmod 644 "$f"
  setx "$f" system.posix_acl_access "$acl"
  setx "$f" user.tag 78
  mode=$(meta "$f")
  before=$(inode "$f")
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, ACL: status $status $err" [ "$status" = 0 ]
  check "$user, ACL: contents" cmp -s "$f" "$new_pcx"
  check "$user, ACL: replaced" [ "$(inode "$f")" != "$before" ]
  check "$user, ACL: $(xattr "$f" system.posix_acl_access)" \
    [ "$(xattr "$f" system.posix_acl_access)" = "$acl" ]
  check "$user, user.tag: $(xattr "$f" user.tag)" [ "$(xattr "$f" user.tag)" = 78 ]
  check "$user, ACL: mode $(meta "$f"), was $mode" [ "$(meta "$f")" = "$mode" ]

  # Root's file, writable by all, in nobody's folder: nobody cannot give
  # a new file to root, so it is written in place and stays root's.
  rm -f "$f"
  printf %s "$old" >"$f"
  chmod 666 "$f"
  before=$(inode "$f")
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, root's file: status $status $err" [ "$status" = 0 ]
  check "$user, root's file: contents" cmp -s "$f" "$new_pcx"
  check "$user, root's file: $(meta "$f")" [ "$(meta "$f")" = "root:root 666" ]
  if [ "$user" = root ]; then
    check "root, root's file: replaced" [ "$(inode "$f")" != "$before" ]
  else
    check "nobody, root's file: written in place" [ "$(inode "$f")" = "$before" ]
  fi

  # nobody's file in group root (nobody is no member), set-group-ID.
  rm -f "$f"
  printf %s "$old" >"$f"
  chown nobody:root "$f"
  chmod 2664 "$f"
  before=$(inode "$f")
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, other group: status $status $err" [ "$status" = 0 ]
  check "$user, other group: contents" cmp -s "$f" "$new_pcx"
  if [ "$user" = root ]; then
    check "root, other group: $(meta "$f")" [ "$(meta "$f")" = "nobody:root 2664" ]
    check "root, other group: replaced" [ "$(inode "$f")" != "$before" ]
  else
    # In place, the kernel takes the set-group-ID bit away at the write of
    # a user outside the group, as at any write of such a user.
    check "nobody, other group: $(meta "$f")" [ "$(stat -c %U:%G "$f")" = "nobody:root" ]
    check "nobody, other group: in place" [ "$(inode "$f")" = "$before" ]
  fi

  # File capabilities on nobody's own file. The kernel takes them away at
  # any write of the file, root's too, so the replacement never carries
  # them: for either user the file is replaced, without them.
  rm -f "$f"
  printf %s "$old" >"$f"
  chown nobody:nogroup "$f"
  chmod 755 "$f"
  set_capability "$f" "$fcaps"
  before=$(inode "$f")
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, capabilities: status $status $err" [ "$status" = 0 ]
  check "$user, capabilities: contents" cmp -s "$f" "$new_pcx"
  check "$user, capabilities: replaced" [ "$(inode "$f")" != "$before" ]
  check "$user, capabilities: $(xattr "$f" security.capability)" \
    [ "$(xattr "$f" security.capability)" = none ]
  check "$user, capabilities: $(meta "$f")" [ "$(meta "$f")" = "nobody:nogroup 755" ]

  # An ACL that a new file would take from its folder's default ACL is
  # not the old file's: the replacement has none.
  rm -f "$f"
  printf %s "$old" >"$f"
  chown nobody:nogroup "$f"
  chmod 640 "$f"
  setx "$d" system.posix_acl_default "$default_acl"
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, default ACL: status $status $err" [ "$status" = 0 ]
  check "$user, default ACL: contents" cmp -s "$f" "$new_pcx"
  check "$user, default ACL: $(xattr "$f" system.posix_acl_access)" \
    [ "$(xattr "$f" system.posix_acl_access)" = none ]
  check "$user, default ACL: $(meta "$f")" [ "$(meta "$f")" = "nobody:nogroup 640" ]
  # With an ACL of its own, the old file's comes in place of the folder's.
  setx "$f" system.posix_acl_access "$acl"
  as "$user" "$d" "$pack" "$work/in/in.icn" s.pcx
  check "$user, default ACL and own ACL: status $status $err" [ "$status" = 0 ]
  check "$user, default ACL and own ACL: $(xattr "$f" system.posix_acl_access)" \
    [ "$(xattr "$f" system.posix_acl_access)" = "$acl" ]
  python3 -c 'import os, sys; os.removexattr(sys.argv[1], "system.posix_acl_default")' "$d"

  # rastcrop keeps them too, by the same rule: nobody's write clears
  # set-user-ID, root's keeps it.
  rm -f "$d/s.icn"
  printf %s "$old" >"$d/s.icn"
  chown nobody:nogroup "$d/s.icn"
  chmod 4750 "$d/s.icn"
  setx "$d/s.icn" user.tag 79
  as "$user" "$d" "$crop" "$new_pcx" s.icn
  check "$user, rastcrop: status $status $err" [ "$status" = 0 ]
  check "$user, rastcrop: contents" cmp -s "$d/s.icn" "$new_icn"
  want="nobody:nogroup 4750"
  [ "$user" = nobody ] && want="nobody:nogroup 750"
  check "$user, rastcrop: $(meta "$d/s.icn"), not $want" [ "$(meta "$d/s.icn")" = "$want" ]
  check "$user, rastcrop: user.tag" [ "$(xattr "$d/s.icn" user.tag)" = 79 ]
  check "$user: no temporary file" [ "$(tmp_count "$d")" = 0 ]
done

# A program file as setcap leaves it: root's, set-user-ID, with a file
# capability. root's replacement keeps the bit, as root's write of the file
# would, and never the capability, which that write takes away.
f=$work/meta-root/cap.pcx
printf %s "$old" >"$f"
chmod 4755 "$f"
set_capability "$f" "$fcaps"
check "setcap-style file: the capability is there to start with" \
  [ "$(xattr "$f" security.capability)" = "$fcaps" ]
before=$(inode "$f")
as root "$work/meta-root" "$pack" "$work/in/in.icn" cap.pcx
check "setcap-style file: status $status $err" [ "$status" = 0 ]
check "setcap-style file: contents" cmp -s "$f" "$new_pcx"
check "setcap-style file: replaced" [ "$(inode "$f")" != "$before" ]
check "setcap-style file: capability $(xattr "$f" security.capability)" \
  [ "$(xattr "$f" security.capability)" = none ]
check "setcap-style file: $(meta "$f")" [ "$(meta "$f")" = "root:root 4755" ]

# ----------------------------------------------------------- sticky folder
echo "== links and files in a sticky folder"
sticky=$work/sticky
victim=$work/victim
mkdir "$sticky" "$victim"
chmod 1777 "$sticky"
printf %s "$old" >"$victim/file"
printf %s "$old" >"$victim/file.icn"
set_sysctl() {  # name value
  if ! echo "$2" >"/proc/sys/fs/$1" 2>/dev/null || [ "$(cat "/proc/sys/fs/$1")" != "$2" ]; then
    echo "output_rules: cannot set fs.$1 to $2 here"
    return 1
  fi
}
for setting in 1 0; do
  if ! set_sysctl protected_symlinks "$setting"; then
    if ci; then bad "setting fs.protected_symlinks to $setting (CI=true)"; fi
    continue
  fi
  rm -f "$sticky/out.pcx" "$sticky/out.icn" "$sticky/new.pcx"
  setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$victim/file" "$sticky/out.pcx"
  setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$victim/file.icn" "$sticky/out.icn"
  setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$victim/new.pcx" "$sticky/new.pcx"
  as root "$sticky" "$pack" "$work/in/in.icn" out.pcx
  check "planted link, protected_symlinks=$setting: $status $err" \
    failed_with "PCX file can not open."
  as root "$sticky" "$crop" "$new_pcx" out.icn
  check "planted link, rastcrop, protected_symlinks=$setting: $status $err" \
    failed_with "ICN file can not open."
  as root "$sticky" "$pack" "$work/in/in.icn" new.pcx
  check "planted dangling link, protected_symlinks=$setting: $status $err" \
    failed_with "PCX file can not open."
  check "the victim's files are untouched" \
    [ "$(cat "$victim/file")$(cat "$victim/file.icn")" = "$old$old" ]
  check "no file made behind the dangling link" [ ! -e "$victim/new.pcx" ]
  check "the link is still a link" [ -L "$sticky/out.pcx" ]
  check "the other link is still a link" [ -L "$sticky/out.icn" ]
done
echo "$saved_symlinks" >/proc/sys/fs/protected_symlinks 2>/dev/null
# root's own link in the same folder is followed.
rm -f "$sticky/mine.pcx"
ln -s "$victim/file" "$sticky/mine.pcx"
as root "$sticky" "$pack" "$work/in/in.icn" mine.pcx
check "root's own link: $status $err" [ "$status" = 0 ]
check "root's own link: its target replaced" cmp -s "$victim/file" "$new_pcx"
check "root's own link stays" [ -L "$sticky/mine.pcx" ]
printf %s "$old" >"$victim/file"

# root's 0666 file in the sticky folder, written by nobody: it may not be
# renamed over, so it is written in place, decided before the work: a run
# that fails leaves it whole, one that succeeds writes it.
printf %s "$old" >"$sticky/f.pcx"
chmod 666 "$sticky/f.pcx"
before=$(inode "$sticky/f.pcx")
as nobody "$sticky" "$pack" -X0 "$work/in/raw.icn" f.pcx
check "sticky, failing run: $status $err" failed_with "memory not enough"
check "sticky, failing run: old bytes" [ "$(cat "$sticky/f.pcx")" = "$old" ]
as nobody "$sticky" "$pack" "$work/in/in.icn" f.pcx
check "sticky, root's 0666 file by nobody: $status $err" [ "$status" = 0 ]
check "sticky: contents" cmp -s "$sticky/f.pcx" "$new_pcx"
check "sticky: written in place" [ "$(inode "$sticky/f.pcx")" = "$before" ]
check "sticky: still root's" [ "$(meta "$sticky/f.pcx")" = "root:root 666" ]
check "sticky: no temporary file" [ "$(tmp_count "$sticky")" = 0 ]

# nobody's file in root's sticky folder, written by root: as "> name"
# would, the open is the kernel's to allow (fs.protected_regular).
for setting in 1 0; do
  if ! set_sysctl protected_regular "$setting"; then
    if ci; then bad "setting fs.protected_regular to $setting (CI=true)"; fi
    continue
  fi
  rm -f "$sticky/theirs.pcx"
  printf %s "$old" >"$sticky/theirs.pcx"
  chown nobody:nogroup "$sticky/theirs.pcx"
  chmod 664 "$sticky/theirs.pcx"
  as root "$sticky" "$pack" "$work/in/in.icn" theirs.pcx
  if [ "$setting" = 1 ]; then
    check "protected_regular=1: $status $err" failed_with "PCX file can not open."
    check "protected_regular=1: old bytes" [ "$(cat "$sticky/theirs.pcx")" = "$old" ]
  else
    check "protected_regular=0: $status $err" [ "$status" = 0 ]
    check "protected_regular=0: replaced" cmp -s "$sticky/theirs.pcx" "$new_pcx"
    check "protected_regular=0: still nobody's" \
      [ "$(meta "$sticky/theirs.pcx")" = "nobody:nogroup 664" ]
  fi
done
echo "$saved_regular" >/proc/sys/fs/protected_regular 2>/dev/null

# ------------------------------------------------------------ bind mount
echo "== a file bound over another"
mkdir "$work/bind"
printf %s "$old" >"$work/bind/a"
printf 'other\n' >"$work/bind/f.pcx"
if mount --bind "$work/bind/a" "$work/bind/f.pcx"; then
  mounted+=("$work/bind/f.pcx")
  as root "$work/bind" "$pack" -X0 "$work/in/raw.icn" f.pcx
  check "bind mount, failing run: $status $err" [ "$err" = "memory not enough" ]
  check "bind mount, failing run: old bytes" [ "$(cat "$work/bind/a")" = "$old" ]
  as root "$work/bind" "$pack" "$work/in/in.icn" f.pcx
  check "bind mount: $status $err" [ "$status" = 0 ]
  check "bind mount: written in place" cmp -s "$work/bind/a" "$new_pcx"
  check "bind mount: no temporary file" [ "$(tmp_count "$work/bind")" = 0 ]
  umount "$work/bind/f.pcx"
  check "bind mount: the file under it untouched" [ "$(cat "$work/bind/f.pcx")" = other ]
else
  bad "mount --bind"
fi

# ------------------------------------------------- append-only, immutable
echo "== a folder that takes no rename (chattr +a, +i)"
# A file system whose folders take the flags: the test's own, else a small
# tmpfs (which has them from Linux 6.0).
takes_flags() { mkdir "$1/probe" && chattr +a "$1/probe" 2>/dev/null && chattr -a "$1/probe"; }
flags_at=
if command -v chattr >/dev/null; then
  mkdir "$work/flags"
  if takes_flags "$work/flags"; then
    flags_at=$work/flags
  elif mount -t tmpfs -o size=4m tmpfs "$work/flags"; then
    mounted+=("$work/flags")
    takes_flags "$work/flags" && flags_at=$work/flags
  fi
fi
if [ -z "$flags_at" ]; then
  echo "output_rules: no chattr, or no file system here whose folders take +a"
  if ci; then bad "chattr +a on a folder (CI=true)"; fi
else
  # No rename works there, so an existing output is written in place, as
  # root and as nobody in a folder of its own. An append-only folder takes
  # a new file, made under its own name; an immutable one takes none.
  # "nobody-733": nobody's own file in root's folder that nobody may write
  # and enter but not read, where the folder's flags are still seen.
  for flag in a i; do
    for user in root nobody nobody-733; do
      d=$flags_at/$flag-$user
      mkdir "$d"
      printf %s "$old" >"$d/out.pcx"
      case $user in
        nobody) chown -R nobody:nogroup "$d" ;;
        nobody-733) chown nobody:nogroup "$d/out.pcx" && chmod 733 "$d" ;;
      esac
      before=$(inode "$d/out.pcx")
      chattr "+$flag" "$d"
      flagged+=("$d")
      as "${user%-733}" "$d" "$pack" "$work/in/in.icn" out.pcx
      check "+$flag, $user, existing output: $status $err" [ "$status" = 0 ]
      check "+$flag, $user, existing output: contents" cmp -s "$d/out.pcx" "$new_pcx"
      check "+$flag, $user, existing output: written in place" [ "$(inode "$d/out.pcx")" = "$before" ]
      as "${user%-733}" "$d" "$pack" "$work/in/in.icn" new.pcx
      if [ "$flag" = a ]; then
        check "+a, $user, new output: $status $err" [ "$status" = 0 ]
        check "+a, $user, new output: contents" cmp -s "$d/new.pcx" "$new_pcx"
      else
        check "+i, $user, new output: $status $err" failed_with "PCX file can not open."
        check "+i, $user, new output: not made" [ ! -e "$d/new.pcx" ]
      fi
      check "+$flag, $user: no temporary file" [ "$(tmp_count "$d")" = 0 ]
      check "+$flag, $user: the flag comes off" chattr "-$flag" "$d"
    done
  done
fi

# ------------------------------------------------------------- long names
echo "== a name of 250 bytes"
long=$(printf 'n%.0s' $(seq 246)).pcx
mkdir "$work/long"
as root "$work/long" "$pack" "$work/in/in.icn" "$long"
check "long name, new: $status $err" [ "$status" = 0 ]
as root "$work/long" "$pack" "$work/in/in.icn" "$long"
check "long name, replaced: $status $err" [ "$status" = 0 ]
check "long name: contents" cmp -s "$work/long/$long" "$new_pcx"
check "long name: no temporary file" [ "$(tmp_count "$work/long")" = 0 ]

# ------------------------------------------------------------- link chains
echo "== a chain of 40 links, and of 41"
# l1.pcx -> l2.pcx -> ... -> l40.pcx -> out.pcx: the kernel's 40 links,
# which are followed; l0.pcx adds the 41st, which the kernel refuses, and
# so does the run.
chain=$work/chain
mkdir "$chain"
printf %s "$old" >"$chain/out.pcx"
ln -s out.pcx "$chain/l40.pcx"
for i in $(seq 39 -1 0); do ln -s "l$((i + 1)).pcx" "$chain/l$i.pcx"; done
check "the kernel follows 40 links" [ "$(cat "$chain/l1.pcx")" = "$old" ]
check "the kernel does not follow 41" [ ! -e "$chain/l0.pcx" ]
as root "$chain" "$pack" "$work/in/in.icn" l1.pcx
check "40 links: $status $err" [ "$status" = 0 ]
check "40 links: the file at the end written" cmp -s "$chain/out.pcx" "$new_pcx"
check "40 links: still a link" [ -L "$chain/l1.pcx" ]
printf %s "$old" >"$chain/out.pcx"
as root "$chain" "$pack" "$work/in/in.icn" l0.pcx
check "41 links: $status $err" failed_with "PCX file can not open."
check "41 links: the file at the end untouched" [ "$(cat "$chain/out.pcx")" = "$old" ]
check "links: no temporary file" [ "$(tmp_count "$chain")" = 0 ]

# ---------------------------------------------------------- file-size limit
echo "== ulimit -f"
mkdir "$work/limit"
printf %s "$old" >"$work/limit/out.pcx"
printf %s "$old" >"$work/limit/out.icn"
"$pack" "$work/in/big.icn" "$work/in/big.pcx" || bad "packing big.icn"
# The limit is set in a shell of its own, which then becomes the program.
# shellcheck disable=SC2016
as root "$work/limit" bash -c 'ulimit -f 1000 && exec "$0" "$@"' "$pack" "$work/in/big.icn" out.pcx
check "ulimit, rastpack: status $status $err" failed_with "PCX file write error."
# shellcheck disable=SC2016
as root "$work/limit" bash -c 'ulimit -f 1000 && exec "$0" "$@"' "$crop" "$work/in/big.pcx" out.icn
check "ulimit, rastcrop: status $status $err" failed_with "ICN file write error."
check "ulimit: old outputs" [ "$(cat "$work/limit/out.pcx")$(cat "$work/limit/out.icn")" = "$old$old" ]
check "ulimit: no temporary file" [ "$(tmp_count "$work/limit")" = 0 ]

# ---------------------------------------------------------- standard output
echo "== /dev/./stdout: a pipe that closes, a file"
mkdir "$work/stdout"
# The reader takes 10 bytes of about 5 MB and goes: the pipe fills, and the
# next write meets no reader. That is a write error, with its message and
# status 1, not death by SIGPIPE (status 141): the signal's default action
# is put back first, as the test's own shell may have it ignored.
env --default-signal=PIPE "$crop" "$work/in/big.pcx" /dev/./stdout 2>"$work/err" |
  head -c 10 >"$work/stdout/head"
status=${PIPESTATUS[0]}
err=$(cat "$work/err")
check "closed pipe: status $status, $err" failed_with "ICN file write error."
check "closed pipe: the reader had its 10 bytes" [ "$(stat -c %s "$work/stdout/head")" = 10 ]
# Standard output on a file is written there, in place; a file opened
# without emptying it (1<>) is emptied at the first write.
(cd "$work/stdout" && "$crop" "$new_pcx" /dev/./stdout >out.icn) 2>"$work/err"
status=$?
check "stdout on a file: status $status $(cat "$work/err")" [ "$status" = 0 ]
check "stdout on a file: contents" cmp -s "$work/stdout/out.icn" "$new_icn"
head -c 5000 "$work/in/raw.icn" >"$work/stdout/long.icn"
(cd "$work/stdout" && "$crop" "$new_pcx" /dev/./stdout 1<>long.icn) 2>"$work/err"
status=$?
check "stdout on a longer file: status $status $(cat "$work/err")" [ "$status" = 0 ]
check "stdout on a longer file: just the new bytes" cmp -s "$work/stdout/long.icn" "$new_icn"
check "stdout: no temporary file" [ "$(tmp_count "$work/stdout")" = 0 ]

# -------------------------------------------------------------- hard links
echo "== a hard-linked output through every failure before the first write"
mkdir "$work/hard"
chmod 777 "$work/hard"
while IFS='|' read -r program message args; do
  [ -n "$program" ] || continue
  for user in root nobody; do
    out=h3.pcx
    [ "$program" = rastcrop ] && out=h5.icn
    rm -f "$work/hard/$out" "$work/hard/second"
    printf %s "$old" >"$work/hard/$out"
    chmod 666 "$work/hard/$out"
    ln "$work/hard/$out" "$work/hard/second"
    # shellcheck disable=SC2086
    as "$user" "$work/hard" "$work/bin/$program" $args "$out"
    check "$user, $program $args: $status $err" failed_with "$message"
    check "$user, $program $args: both names keep the old bytes" \
      [ "$(cat "$work/hard/$out")$(cat "$work/hard/second")" = "$old$old" ]
  done
done <<EOF
rastpack|X size out of range.|-X70000 $work/in/raw.icn
rastpack|Y size out of range.|-Y0 $work/in/raw.icn
rastpack|memory not enough|-X0 $work/in/raw.icn
rastpack|file not found.|$work/in/missing.icn
rastcrop|PCX file format error.|$work/in/bad.pcx
rastcrop|File read error.|$work/in/short.pcx
rastcrop|PCX file not found.|$work/in/missing.pcx
EOF
# And a run that succeeds writes both names.
as root "$work/hard" "$pack" "$work/in/in.icn" h3.pcx
rm -f "$work/hard/second"
ln "$work/hard/h3.pcx" "$work/hard/second"
as root "$work/hard" "$pack" "$work/in/in.icn" h3.pcx
check "hard link, good run: $status $err" [ "$status" = 0 ]
check "hard link, good run: both names" cmp -s "$work/hard/second" "$new_pcx"

echo "output_rules: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
