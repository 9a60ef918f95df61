#!/usr/bin/env bash
# Outputs whose names another user swaps while they are written. In a
# sticky folder that everyone may write (as /tmp), the user nobody owns a
# plain file and a link to a file of the writer's, and exchanges the two
# names (renameat2 with RENAME_EXCHANGE) as fast as it can, while the
# writer writes the file's name again and again; in the second form nobody
# owns a folder that holds the output, and exchanges the folder with a
# link to a folder of the writer's. Whatever the kernel's
# fs.protected_symlinks says (the test runs at 0 and at 1, set and put
# back), the writer's file behind the link must keep its bytes, owner and
# mode, and its folder must get no new file. Each door is run so: rastpack,
# rastcrop, and Python's pack() and crop() with output=, as root and as
# the user daemon.
#
#   output_race_test.sh RASTPACK RASTCROP EXCHANGER PYTHON PYTHONPATH
#
# EXCHANGER is tests/support/exchange_names. PYTHONPATH is the folder that
# holds the built module rasttools, empty when the build has none: then
# the Python doors are left out. It needs root (other users, the kernel's
# settings): without it the test says so and is skipped (status 77), or
# fails when CI=true.
set -uo pipefail

ci() { [ "${CI:-}" = true ]; }
missing() {
  echo "output_race: $*"
  ci && exit 1
  exit 77
}
[ "$#" = 5 ] || { echo "usage: output_race_test.sh RASTPACK RASTCROP EXCHANGER PYTHON PYTHONPATH"; exit 2; }
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  missing "needs root and setpriv to become nobody and daemon"
fi
for user in nobody daemon; do
  getent passwd "$user" >/dev/null || missing "needs the user $user"
done
nogroup=$(id -gn nobody)
python=$4
pythonpath=$5

# Seconds that each door is run for at each setting.
declare -A duration=([0]=10 [1]=3)

# Everything lives in a folder that the other users may enter but not
# write; the programs and the module are copied there, since the build
# folder may be closed to them.
work=$(mktemp -d /tmp/rast-race.XXXXXX)
chmod 755 "$work"
mkdir "$work/bin" "$work/in" "$work/py" "$work/gcov" "$work/case"
chmod 755 "$work/bin" "$work/in" "$work/py" "$work/case"
chmod 777 "$work/gcov"
for built in "$1" "$2" "$3"; do
  [ -x "$built" ] || { echo "output_race: $built is not built"; exit 1; }
done
cp "$1" "$work/bin/rastpack"
cp "$2" "$work/bin/rastcrop"
cp "$3" "$work/bin/exchange_names"
# Other test runs on this machine (another build folder, another clone)
# set the same kernel settings: one of them at a time, machine-wide.
exec {kernel_lock}>>/tmp/rast-kernel-file-protections.lock
flock "$kernel_lock"
saved_symlinks=$(cat /proc/sys/fs/protected_symlinks)
cleanup() {
  echo "$saved_symlinks" >/proc/sys/fs/protected_symlinks 2>/dev/null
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

# The input (a 16 x 4 bitmap with its header), its PCX file and the bitmap
# that rastcrop makes of that: what a run that succeeds writes.
printf '\1\0\1\0\20\0\4\0\0\0\377\377\300\300\22\64' >"$work/in/in.icn"
"$work/bin/rastpack" "$work/in/in.icn" "$work/in/in.pcx" || bad "rastpack does not pack the input"
"$work/bin/rastcrop" "$work/in/in.pcx" "$work/in/back.icn" || bad "rastcrop does not unpack it"
printf old >"$work/in/old"
chmod 644 "$work/in"/*

doors=(rastpack rastcrop)
if [ -z "$pythonpath" ]; then
  echo "output_race: the Python module was not built (-DRAST_PYTHON=ON builds it): its doors are left out"
elif ! cp -r "$pythonpath/rasttools" "$work/py/" || ! chmod -R a+rX "$work/py" ||
  ! setpriv --reuid=daemon --regid=daemon --clear-groups env PYTHONPATH="$work/py" \
    PYTHONDONTWRITEBYTECODE=1 "$python" -c 'import rasttools'; then
  # The build says it made the module: one that cannot be imported is a
  # fault of the build, not a reason to skip.
  bad "the module rasttools from $pythonpath does not import in $python"
else
  doors+=(python-pack python-crop)
fi

# One door, run again and again as the current user until the time END
# (microseconds since 1970) or until the victim changes or the writer has
# put a file of its own at one of the WATCHED names (which the attacker
# owns). It prints "runs written refused unwritten other changed taken",
# then the first other outcome, if any. A run writes (status 0), is
# refused with the program's "can not open", or fails with its "write
# error" (a name that changed under it); anything else (a crash, a
# sanitizer's report, another message) is "other", a fault.
#   door_loop PROGRAM INPUT NAME END KIND VICTIM SAVED VICTIM_FOLDER ERRFILE WATCHED...
door_loop() {
  local program=$1 input=$2 name=$3 end=$4 kind=$5 victim=$6 saved=$7 folder=$8 err_file=$9
  shift 9
  local runs=0 written=0 refused=0 unwritten=0 other=0 changed=0 taken=0 first_other=""
  local line status entries
  shopt -s nullglob dotglob
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    "$program" "$input" "$name" 2>"$err_file"
    status=$?
    runs=$((runs + 1))
    line=""
    read -r line <"$err_file"
    if [ "$status" = 0 ]; then
      written=$((written + 1))
    elif [ "$status" = 1 ] && [ "$line" = "$kind file can not open." ]; then
      refused=$((refused + 1))
    elif [ "$status" = 1 ] && [ "$line" = "$kind file write error." ]; then
      unwritten=$((unwritten + 1))
    else
      other=$((other + 1))
      [ -n "$first_other" ] || first_other="status $status: $(tail -n 3 "$err_file" | tr '\n' ' ')"
    fi
    entries=("$folder"/*)
    if ! cmp -s "$victim" "$saved" || [ "${#entries[@]}" != 1 ]; then
      changed=1
      break
    fi
    # One look at each name (test's -O would follow a link swapped in
    # after -L looked).
    if [ "$#" -gt 0 ] && stat -c '%u %F' -- "$@" 2>/dev/null | grep -qx "$EUID regular.*"; then
      taken=1
      break
    fi
  done
  echo "$runs $written $refused $unwritten $other $changed $taken"
  [ -z "$first_other" ] || echo "$first_other"
}
export -f door_loop

# The same in Python, one process calling pack() or crop() with output=.
# A refused run raises rasttools.Error with the programs' "can not open",
# one that fails writing rasttools.Error with another message.
python_loop='import os, stat, sys, time
import rasttools
door, src, name, end, victim, saved, folder = sys.argv[1:8]
watched = sys.argv[8:]
call = rasttools.pack if door == "python-pack" else rasttools.crop
with open(saved, "rb") as f:
    old = f.read()
def taken(n):
    st = os.lstat(n)
    return not stat.S_ISLNK(st.st_mode) and st.st_uid == os.geteuid()
runs = written = refused = unwritten = other = changed = took = 0
first_other = ""
while time.time() * 1e6 < int(end):
    runs += 1
    try:
        call(src, output=name)
        written += 1
    except rasttools.Error as e:
        if str(e).endswith("can not open"):
            refused += 1
        else:
            unwritten += 1
    except Exception as e:
        other += 1
        first_other = first_other or repr(e)
    try:
        with open(victim, "rb") as f:
            same = f.read() == old
        same = same and len(os.listdir(folder)) == 1
    except OSError:
        same = False
    if not same:
        changed = 1
        break
    if any(taken(n) for n in watched):
        took = 1
        break
print(runs, written, refused, unwritten, other, changed, took)
if first_other:
    print(first_other)'

# The user as whom a command runs: "as USER COMMAND ARGS...".
as() {
  local user=$1
  shift
  if [ "$user" = root ]; then
    "$@"
  else
    setpriv --reuid="$user" --regid="$user" --clear-groups env GCOV_PREFIX="$work/gcov" "$@"
  fi
}
nobody=(setpriv --reuid=nobody --regid="$nogroup" --clear-groups)

# One case: a door, a writer, a form (file: nobody's file at the output's
# name swapped with nobody's link to the victim; folder: nobody's folder d
# that holds the output swapped with nobody's link to the victim's folder).
# In $work/case/ID it makes the victim, a file of the writer's in a folder
# of the writer's, then runs the exchanger as nobody and the door as the
# writer at the same time, for SECONDS. A writer that puts a file of its
# own at one of nobody's names ends the exchanges there (nobody may not
# rename it in a sticky folder): that is counted, and the attack starts
# again on a new shared folder. What the case saw goes to its file result:
# "runs written refused unwritten other changed taken scenes exchanges
# links", then the first other outcome, the first failure of the
# exchanger, and what the shared folder held when the writer first took a
# name (each line empty when there was none).
run_case() {  # id door writer form seconds
  local id=$1 door=$2 writer=$3 form=$4 secs=$5
  local c=$work/case/$id name input kind victim status end
  mkdir "$c" "$c/victims"
  chmod 755 "$c"
  chown "$writer:" "$c/victims"
  chmod 755 "$c/victims"
  case $door in
    rastpack | python-pack) name=out.pcx input=$work/in/in.icn kind=PCX ;;
    *) name=out.icn input=$work/in/in.pcx kind=ICN ;;
  esac
  local out=$name exchanged=() watched=()
  if [ "$form" = file ]; then
    victim=$c/victims/victim
    # A run that renames its file over the name while it is the link takes
    # the link away: the exchanger puts it back.
    exchanged=("$name" lnk "$((secs + 5))" "$victim")
    watched=("$name" lnk)
  else
    victim=$c/victims/$name
    exchanged=(d l "$((secs + 5))")
    out=d/$name
  fi
  printf 'the victim\n' >"$victim"
  chown "$writer:" "$victim"
  chmod 640 "$victim"
  cp -p "$victim" "$c/saved"
  stat -c '%i %U:%G %a' "$victim" >"$c/saved.meta"
  : >"$c/err"
  chown "$writer:" "$c/err"

  local runs=0 written=0 refused=0 unwritten=0 other=0 changed=0 taken=0 scenes=0
  local exchanges=0 links=0 first_other="" exchanger_failure="" first_taken=""
  local r_runs r_written r_refused r_unwritten r_other r_changed r_taken r_first count
  end=$((${EPOCHREALTIME/./} + secs * 1000000))
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    scenes=$((scenes + 1))
    rm -rf "$c/shared"
    mkdir "$c/shared"
    chmod 1777 "$c/shared"
    if [ "$form" = file ]; then
      # shellcheck disable=SC2016
      "${nobody[@]}" sh -c 'printf old >"$1" && chmod 666 "$1" && ln -s "$2" "$3"' sh \
        "$c/shared/$name" "$victim" "$c/shared/lnk"
    else
      # shellcheck disable=SC2016
      "${nobody[@]}" sh -c 'mkdir "$1/d" && chmod 777 "$1/d" && printf old >"$1/d/$2" &&
        chmod 666 "$1/d/$2" && ln -s "$3" "$1/l"' sh "$c/shared" "$name" "$c/victims"
    fi
    (cd "$c/shared" && exec "${nobody[@]}" "$work/bin/exchange_names" "${exchanged[@]}") \
      >"$c/exchanger.out" 2>&1 &
    local exchanger_pid=$!
    if [[ $door == python-* ]]; then
      (cd "$c/shared" && as "$writer" env PYTHONPATH="$work/py" PYTHONDONTWRITEBYTECODE=1 \
        "$python" -c "$python_loop" "$door" "$input" "$out" "$end" "$victim" "$c/saved" \
        "$c/victims" "${watched[@]}") >"$c/round" 2>&1
    else
      (cd "$c/shared" && as "$writer" bash -c 'door_loop "$@"' door_loop "$work/bin/$door" \
        "$input" "$out" "$end" "$kind" "$victim" "$c/saved" "$c/victims" "$c/err" \
        "${watched[@]}") >"$c/round" 2>&1
    fi
    kill -TERM "$exchanger_pid" 2>/dev/null
    wait "$exchanger_pid"
    status=$?
    read -r r_runs r_written r_refused r_unwritten r_other r_changed r_taken <"$c/round"
    if ! [[ "$r_runs $r_written $r_refused $r_unwritten $r_other $r_changed $r_taken" =~ ^[0-9]+(\ [0-9]+){6}$ ]]; then
      first_other="the door's loop ended so: $(tr '\n' ' ' <"$c/round")"
      other=$((other + 1))
      break
    fi
    r_first=$(sed -n 2p "$c/round")
    runs=$((runs + r_runs)) written=$((written + r_written)) refused=$((refused + r_refused))
    unwritten=$((unwritten + r_unwritten)) other=$((other + r_other))
    changed=$r_changed taken=$((taken + r_taken))
    [ -n "$first_other" ] || first_other=$r_first
    count=$(sed -nE 's/^exchange_names: ([0-9]+) exchanges, ([0-9]+) links put back$/\1 \2/p' \
      "$c/exchanger.out")
    if [ -n "$count" ]; then
      exchanges=$((exchanges + ${count% *})) links=$((links + ${count#* }))
    fi
    # An exchanger that stopped on its own, with its names still nobody's.
    if [ "$r_taken" = 0 ] && { [ "$status" != 0 ] || [ -z "$count" ]; } && [ -z "$exchanger_failure" ]; then
      exchanger_failure="status $status: $(tr '\n' ' ' <"$c/exchanger.out") the shared folder:"
      exchanger_failure+=" $(find "$c/shared" -mindepth 1 -printf '%P %u %y; ')"
    fi
    [ "$r_taken" = 1 ] || break
    [ -n "$first_taken" ] ||
      first_taken="the shared folder: $(find "$c/shared" -mindepth 1 -printf '%P %u %y %m; ')"
  done
  {
    echo "$runs $written $refused $unwritten $other $changed $taken $scenes $exchanges $links"
    echo "$first_other"
    echo "$exchanger_failure"
    echo "$first_taken"
  } >"$c/result"
}

# What one case saw, and its checks.
judge() {  # id door writer form setting
  local id=$1 door=$2 writer=$3 form=$4 setting=$5
  local c=$work/case/$id what="protected_symlinks=$setting, $door as $writer, $form swapped"
  local runs written refused unwritten other changed taken scenes exchanges links
  local first_other exchanger_failure first_taken n expected victim
  {
    read -r runs written refused unwritten other changed taken scenes exchanges links
    read -r first_other
    read -r exchanger_failure
    read -r first_taken
  } <"$c/result"
  case $door in
    rastpack | python-pack) n=out.pcx expected=$work/in/in.pcx ;;
    *) n=out.icn expected=$work/in/back.icn ;;
  esac
  victim=victim
  [ "$form" = folder ] && victim=$n
  if ! [[ "$runs $exchanges" =~ ^[0-9]+\ [0-9]+$ ]]; then
    bad "$what: the case did not run: $(cat "$c/result")"
    return
  fi
  local outcome="victim intact"
  [ "$changed" = 1 ] && outcome="VICTIM CHANGED at run $runs"
  echo "$what: $runs runs ($written written, $refused refused, $unwritten write errors," \
    "$other other) in $scenes scenes, $exchanges exchanges, $links links put back: $outcome"
  if [ -z "$exchanger_failure" ] && [ "$exchanges" -gt 0 ]; then ok; else
    bad "$what: the exchanges went on: $exchanges exchanges; $exchanger_failure"
  fi
  check "$what: a run writes, is refused or fails writing, nothing else: $first_other" \
    [ "$other" = 0 ]
  check "$what: the writer put a file of its own where nobody's link or file stood (in $taken scenes of $scenes; the first time $first_taken)" \
    [ "$taken" = 0 ]
  check "$what: the victim's bytes: $(od -An -c "$c/victims/$victim" 2>&1 | head -2 | tr -s ' \n' ' ')" \
    cmp -s "$c/victims/$victim" "$c/saved"
  local meta
  meta=$(stat -c '%i %U:%G %a' "$c/victims/$victim" 2>&1)
  check "$what: the victim's inode, owner and mode: $meta, were $(cat "$c/saved.meta")" \
    [ "$meta" = "$(cat "$c/saved.meta")" ]
  local beside
  beside=$(find "$c/victims" -mindepth 1 -printf '%P\n')
  check "$what: the victim's folder holds the victim alone: $(echo "$beside" | tr '\n' ' ')" \
    [ "$beside" = "$victim" ]
  # What the shared names hold now (whichever way round the exchanges left
  # them): the old bytes or a whole output.
  local file
  for file in "$c/shared/$n" "$c/shared/lnk" "$c/shared/d/$n" "$c/shared/l/$n"; do
    if [ -f "$file" ] && [ ! -L "$file" ] && [ ! -L "$(dirname "$file")" ]; then
      if cmp -s "$file" "$work/in/old" || cmp -s "$file" "$expected"; then ok; else
        bad "$what: ${file#"$c/shared/"} holds neither the old bytes nor a whole output"
      fi
    fi
  done
}

# Writes to FILE each value other than SETTING that fs.protected_symlinks
# takes, looking every 20 ms until it is ended.
watch_setting() {  # setting file
  local value
  : >"$2"
  while :; do
    read -r value </proc/sys/fs/protected_symlinks
    [ "$value" = "$1" ] || echo "$value" >>"$2"
    sleep 0.02
  done
}

ran=0
for setting in 0 1; do
  if ! echo "$setting" >/proc/sys/fs/protected_symlinks 2>/dev/null ||
    [ "$(cat /proc/sys/fs/protected_symlinks)" != "$setting" ]; then
    echo "output_race: cannot set fs.protected_symlinks to $setting here: that setting is left out"
    ci && bad "setting fs.protected_symlinks to $setting (CI=true)"
    continue
  fi
  ran=$((ran + 1))
  echo "== fs.protected_symlinks=$setting (fs.protected_regular=$(cat /proc/sys/fs/protected_regular)), ${duration[$setting]} s a door"
  for door in "${doors[@]}"; do
    # The writers and forms of one door at the same time.
    pids=()
    for writer in root daemon; do
      for form in file folder; do
        run_case "$setting-$door-$writer-$form" "$door" "$writer" "$form" "${duration[$setting]}" &
        pids+=("$!")
      done
    done
    # The setting is global: another program that sets it meanwhile (as
    # other suites do for a moment) would make the runs tell nothing.
    watch_setting "$setting" "$work/setting-$setting-$door" &
    watcher=$!
    wait "${pids[@]}"
    kill "$watcher"
    wait "$watcher" 2>/dev/null
    seen=$(sort -u "$work/setting-$setting-$door" | tr '\n' ' ')
    what="fs.protected_symlinks stayed $setting while $door ran (it was also $seen;"
    check "$what something else set it: run the test alone)" [ -z "$seen" ]
    for writer in root daemon; do
      for form in file folder; do
        judge "$setting-$door-$writer-$form" "$door" "$writer" "$form" "$setting"
      done
    done
  done
done
echo "$saved_symlinks" >/proc/sys/fs/protected_symlinks 2>/dev/null
if [ "$ran" = 0 ]; then
  missing "fs.protected_symlinks cannot be set here"
fi

echo "output_race: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
