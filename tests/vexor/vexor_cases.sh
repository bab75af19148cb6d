#!/usr/bin/env bash
# vexor_cases.sh VEXOR ENGINE_DIR SAMPLES_SCRIPT CASE: runs the real vexor
# binary on a generated tree in a temporary directory with an INI file of
# its own, and checks its exit code, its lines, its report and the disk.
set -u
vexor=$1 engine=$2 samples=$3 case=$4
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$samples" "$work/tree" >/dev/null
ini=$work/vexor32.ini
report=$work/vexor.log
write_ini() {
  { echo "[Scanner]"
    echo "EnginePath=$engine/vexor32.dll"
    echo "VirusBase=$engine/*.vdb"
    echo "LogFileName=$report"
    printf '%s\n' "$@"; } > "$ini"
}
write_ini
out=$work/out
status=0
# A run ends after run_limit seconds (30 unless the case sets it).
run() { status=0; timeout "${run_limit:-30}" "$vexor" -ini="$ini" "$@" > "$out" 2>&1 < /dev/null || status=$?; }
fail() { echo "FAIL ($case): $*"; echo "--- output:"; cat "$out"; exit 1; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"; }
expect_line() { grep -qF -- "$1" "$out" || fail "no line with '$1'"; }
expect_no_line() { ! grep -qF -- "$1" "$out" || fail "unexpected line with '$1'"; }
t=$work/tree

case $case in
  clean_tree)
    run -path="$t/docs" -ok -al
    expect_status 0
    expect_line "$t/docs/readme.txt - Ok"
    expect_line "Scan report for \"$t/docs\":"
    ;;
  infected_plain_and_containers)
    run -path="$t" -sd -ar -ml -al
    expect_status $((0x01 | 0x08))
    expect_line "$t/eicar.com infected with EICAR-Test-File"
    expect_line ">$t/archives/eicar.zip/eicar.com infected with EICAR-Test-File"
    expect_line ">>$t/archives/eicar.tar.gz/eicar.tar/eicar.com infected with EICAR-Test-File"
    expect_line ">$t/mail/message.eml/eicar.com infected with EICAR-Test-File"
    ;;
  subdirectories_off)
    write_ini "ScanSubDirectories=No"
    run -path="$t" -al
    expect_line "$t/eicar.com infected"
    expect_no_line "eicar.zip"
    ;;
  cure)
    run -path="$t/eicar.com" -cu
    expect_status $((0x01 | 0x40))
    expect_line "cured"
    ! grep -q EICAR "$t/eicar.com" || fail "the file still holds the virus"
    ;;
  delete)
    write_ini "InfectedFiles=Delete"
    run -path="$t/eicar.com"
    expect_status $((0x01 | 0x80))
    [ ! -e "$t/eicar.com" ] || fail "the infected file is still there"
    ;;
  report_only_keeps_file)
    run -path="$t/eicar.com"
    expect_status 1
    cmp -s "$t/eicar.com" <("$samples" "$work/again" >/dev/null; cat "$work/again/eicar.com") || fail "file changed"
    ;;
  name_mask)
    run -path="$t/docs/*.com" -ok
    expect_line "$t/docs/tool.com - Ok"
    expect_line "readme.txt  - unknown file type, skipped"
    expect_no_line "readme.txt - Ok"
    expect_line "Scan report for \"$t/docs/*.com\":"
    # An entry the mask refuses is named behind its archive.
    run -path="$t/archives/*.zip" -ar
    expect_line "$t/archives/eicar.zip/eicar.com  - unknown file type, skipped"
    ;;
  missing_path)
    run -path="$t/none"
    expect_status 0
    expect_line "Scan report for \"$t/none\":"
    ;;
  exclude_path)
    write_ini "ExcludePaths=$t/archives"
    run -path="$t" -sd -ar -al
    expect_no_line "eicar.zip"
    expect_line "$t/eicar.com infected"
    ;;
  link_loop)
    mkdir -p "$t/docs/sub" && ln -s "$t/docs/sub" "$t/docs/loop"
    mkdir -p "$work/docs2" && cp "$t/eicar.com" "$work/docs2/" && ln -s "$work/docs2" "$t/docs/other"
    run -path="$t/docs" -sd -fl -al
    expect_line "$t/docs/loop (->$t/docs/sub) - link to scanned path, skipped"
    # A sibling whose name only begins like a walked directory is walked.
    mv "$work/docs2" "$t/docs2" && ln -sfn "$t/docs2" "$t/docs/other"
    run -path="$t/docs" -sd -fl -al
    expect_line "$t/docs/other/eicar.com infected"
    ;;
  link_loop_through_link)
    # A walk that starts through a link, with three links back to where it
    # started (by its real name, relative, through the first link): every
    # file once.
    mkdir -p "$work/real/sub" && cp "$t/eicar.com" "$work/real/sub/"
    ln -s "$work/real" "$work/start"
    ln -s "$work/real" "$work/real/sub/back"
    ln -s ../../real "$work/real/sub/again"
    ln -s "$work/start" "$work/real/sub/first"
    run -path="$work/start" -sd -fl -al
    [ "$(grep -c 'infected with' "$out")" -eq 1 ] || fail "the file was not scanned exactly once"
    expect_line "$work/start/sub/back (->$work/real) - link to scanned path, skipped"
    expect_line "$work/start/sub/again (->$work/start/sub/../../real) - link to scanned path, skipped"
    expect_line "$work/start/sub/first (->$work/start) - link to scanned path, skipped"
    ;;
  long_paths)
    # Names longer than a path buffer are named and counted, never cut or
    # passed over in silence.
    deep=$t/deep
    while [ ${#deep} -lt 800 ]; do deep=$deep/$(printf 'd%.0s' $(seq 200)); done
    mkdir -p "$deep"
    long_file=$deep/$(printf 'f%.0s' $(seq $((1030 - ${#deep} - 1))))
    cp "$t/eicar.com" "$long_file"
    long_dir=$deep/$(printf 'g%.0s' $(seq $((1023 - ${#deep} - 1))))
    mkdir -p "$long_dir" && cp "$t/eicar.com" "$long_dir/e.com"
    # One character more than a path may have: too long as well, not a
    # read error.
    edge_file=$deep/$(printf 'h%.0s' $(seq $((1025 - ${#deep} - 1))))
    cp "$t/eicar.com" "$edge_file"
    run -path="$t/deep" -sd
    expect_line "$long_file - "
    expect_line "annot open file $long_file with error: File name too long"
    expect_line "annot open file $long_dir with error: File name too long"
    expect_line "annot open file $edge_file with error: File name too long"
    expect_no_line "infected"
    expect_no_line "read error"
    expect_line "Skipped       : 3"
    long_arg=$t/$(printf 'p%.0s' $(seq 1100))
    run -path="$long_arg"
    expect_line "annot open file $long_arg with error: File name too long"
    expect_line "Skipped       : 1"
    # The rest of a long list line is no name of its own.
    { printf '/%.0s' $(seq 1024); printf '%s\n' "$t/eicar.com"; } > "$work/list"
    run -@"$work/list"
    expect_status 0
    expect_no_line "infected"
    expect_line "with error: File name too long"
    ;;
  unreadable_directory)
    # A directory the walk cannot open is named with its reason and counted
    # as a read error. No descriptor left stops the superuser as well: a
    # small descriptor limit over a deep chain of directories.
    chain=$t/chain d=$t/chain
    for i in $(seq 40); do d=$d/d$i; done
    mkdir -p "$d"
    status=0
    (ulimit -n 20 || exit 99; run -path="$chain" -sd; exit "$status") || status=$?
    [ "$status" -ne 99 ] || fail "no descriptor limit"
    refused=$(grep -a " with error: Too many open files$" "$out" | sed 's/ - .*//')
    [ "$(printf '%s\n' "$refused" | grep -c .)" -eq 1 ] || fail "not one directory refused"
    case $refused in "$chain"/d*) [ -d "$refused" ] || fail "$refused is no directory of the chain" ;;
                     *) fail "'$refused' is no directory of the chain" ;; esac
    expect_line "$refused - "
    expect_line "annot open file $refused with error: Too many open files"
    expect_line "Read errors: 1"
    ;;
  action_race)
    # A swapper keeps putting links to a directory and to files outside the
    # tree in the place of a walked directory and of the infected files
    # while vexor cures or deletes them: nothing outside may change.
    mkdir -p "$t/race/sub" "$work/outside" "$work/original"
    for i in $(seq 1 100); do
      cp "$t/eicar.com" "$work/outside/e$i.com"
      printf ' precious' >> "$work/outside/e$i.com"
    done
    cp "$work/outside/"* "$work/original/"
    # Each round trip is completed before the stop mark is looked at, so
    # the tree is whole whenever the swapper ends.
    swapper() {
      python3 -c 'import os, sys
race, outside, stop = sys.argv[1:4]
sub, aside = race + "/sub", race + "/aside"
running = stop + ".running"
while not os.path.exists(stop):
    if not os.path.exists(running):
        open(running, "w").close()
    for _ in range(200):
        os.rename(sub, aside)
        os.symlink(outside, sub)
        os.unlink(sub)
        os.rename(aside, sub)
        for i in (1, 2, 3):
            name = "%s/e%d.com" % (sub, i)
            try:
                os.rename(name, name + ".keep")
            except FileNotFoundError:
                continue
            os.symlink("%s/e%d.com" % (outside, i), name)
            os.unlink(name)
            os.rename(name + ".keep", name)' "$t/race" "$work/outside" "$work/stop"
    }
    found=0
    for round in $(seq 1 12); do
      for i in $(seq 1 100); do cp "$t/eicar.com" "$t/race/sub/e$i.com"; done
      rm -f "$work/stop" "$work/stop.running"
      swapper &
      swapper_pid=$!
      for i in $(seq 1 500); do [ -e "$work/stop.running" ] && break; sleep 0.01; done
      if [ $((round % 2)) -eq 0 ]; then write_ini "InfectedFiles=Delete"; run -path="$t/race" -sd; else write_ini; run -path="$t/race" -sd -cu; fi
      touch "$work/stop"
      wait "$swapper_pid"
      [ -d "$t/race/sub" ] && [ ! -L "$t/race/sub" ] || fail "the swapper left the tree broken"
      rm -f "$t/race/sub/"*
      diff -r "$work/original" "$work/outside" > /dev/null || fail "round $round changed a file outside the tree"
      # (A round may find nothing: the directory was a link, which is not
      # walked, when the walk read its parent.)
      grep -q "infected with" "$out" && found=$((found + 1))
    done
    [ "$found" -gt 0 ] || fail "no round found anything"
    ;;
  foreign_links)
    # What a walk reaches through another user's link is scanned, never
    # acted on: the path given and a link found with -fl alike. Through a
    # link of this user the actions are taken.
    mkdir -p "$work/elsewhere/deeper" "$t/walk"
    cp "$t/eicar.com" "$work/elsewhere/e.com"
    cp "$t/eicar.com" "$work/elsewhere/deeper/d.com"
    ln -s "$work/elsewhere" "$work/given"
    ln -s "$work/elsewhere" "$t/walk/link"
    if ! chown -h 4242:4242 "$work/given" "$t/walk/link" 2>/dev/null; then
      echo "links cannot be given to another user here: skipped"
      exit 77
    fi
    write_ini "InfectedFiles=Delete"
    run -path="$work/given" -sd
    expect_line "$work/given/e.com infected with"
    expect_line "$work/given/deeper/d.com infected with"
    run -path="$t/walk" -sd -fl
    expect_line "$t/walk/link/e.com infected with"
    [ -e "$work/elsewhere/e.com" ] && [ -e "$work/elsewhere/deeper/d.com" ] || fail "deleted through another user's link"
    chown -h "$(id -u):$(id -g)" "$work/given"
    run -path="$work/given" -sd
    [ ! -e "$work/elsewhere/e.com" ] && [ ! -e "$work/elsewhere/deeper/d.com" ] || fail "not deleted through an own link"
    ;;
  report_file)
    run -path="$t/docs"
    grep -q "^Report dated " "$report" || fail "no report header"
    grep -qF -- "Command line: -ini=$ini -path=$t/docs" "$report" || fail "no command line"
    run -path="$t/docs"
    [ "$(grep -c '^Report dated ' "$report")" -eq 2 ] || fail "the report was not appended to"
    write_ini "OverwriteLog=Yes"
    run -path="$t/docs"
    [ "$(grep -c '^Report dated ' "$report")" -eq 1 ] || fail "the report was not replaced"
    rm -f "$report"
    run -path="$t/docs" -nr
    [ ! -e "$report" ] || fail "-nr still wrote a report"
    ;;
  report_link)
    # A link planted at the report's name is never written through, in
    # append and in overwrite mode.
    printf 'precious\n' > "$work/victim"
    ln -s "$work/victim" "$report"
    run -path="$t/docs"
    [ "$(cat "$work/victim")" = precious ] || fail "the report was written through the link"
    [ -L "$report" ] || fail "the planted link was replaced"
    write_ini "OverwriteLog=Yes"
    run -path="$t/docs"
    [ "$(cat "$work/victim")" = precious ] || fail "overwrite mode wrote through the link"
    ;;
  report_never_removes_needed_file)
    write_ini "OverwriteLog=Yes"
    sed -i "s|^LogFileName=.*|LogFileName=$ini|" "$ini"
    run -path="$t/docs"
    [ -s "$ini" ] && grep -q "^\[Scanner\]" "$ini" || fail "the INI file was removed"
    ;;
  list_files)
    printf '%s  \n\n%s\n' "$t/eicar.com" "$t/docs" > "$work/list"
    run -@"$work/list" -ok
    expect_status 1
    expect_line "Searching for viruses in new and changed files:"
    expect_line "$t/docs/tool.com - Ok"
    [ ! -e "$work/list" ] || fail "the list file was kept"
    printf '%s\n' "$t/docs/readme.txt" > "$work/list"
    run -@+"$work/list" -ok
    [ -e "$work/list" ] || fail "the list file with + was deleted"
    status=0
    printf '%s\n' "$t/eicar.com" | timeout 30 "$vexor" -ini="$ini" -- > "$out" 2>&1 || status=$?
    expect_status 1
    expect_line "$t/eicar.com infected"
    ;;
  self_scan)
    run -ch
    expect_status 0
    run -CH -path="$t/docs"
    expect_status 0
    run
    expect_status 0
    ;;
  startup_failures)
    write_ini
    sed -i "s|^EnginePath=.*|EnginePath=$work/none.dll|" "$ini"
    run -path="$t"
    expect_status 255
    printf 'MZ not a module' > "$work/bad.dll"
    sed -i "s|^EnginePath=.*|EnginePath=$work/bad.dll|" "$ini"
    run -path="$t"
    expect_status 255
    write_ini
    sed -i "s|^VirusBase=.*|VirusBase=$work/nobases/*.vdb|" "$ini"
    run -path="$t"
    expect_status 255
    expect_line "no virus bases loaded!"
    ;;
  bad_options_and_ini_lines)
    write_ini "NoSuchKey=1"
    run -path="$t/docs" -zz plain
    expect_status 0
    expect_line "-zz"
    expect_line "plain"
    ;;
  usage)
    run -?
    expect_status 255
    expect_line "-path="
    expect_no_line "Technical support"
    ;;
  sigterm_ends_walk | sigint_ends_walk | sighup_ends_walk | sighup_under_nohup | sigint_with_ns)
    for i in $(seq 1 2000); do cp "$t/eicar.com" "$t/docs/e$i.com"; done
    # Clean archives whose entries spill to temporary files while unpacked.
    python3 -c 'import sys, zipfile
for i in range(20):
    with zipfile.ZipFile("%s/big%d.zip" % (sys.argv[1], i), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("zero.bin", bytes(2 << 20))' "$t/docs"
    mkdir -p "$work/tmp"
    write_ini "TempPath=$work/tmp"
    status=0
    non_stop=
    [ "$case" = sigint_with_ns ] && non_stop=-ns
    # nohup hands the ignored hangup on to vexor.
    wrapper=
    [ "$case" = sighup_under_nohup ] && wrapper=nohup
    timeout 60 $wrapper "$vexor" -ini="$ini" $non_stop -ar -path="$t/docs" > "$out" 2>&1 < /dev/null &
    pid=$!
    for i in $(seq 1 500); do grep -q "infected with" "$out" && break; sleep 0.01; done
    child=$(pgrep -P "$pid")
    [ -n "$child" ] || fail "vexor ended before the signal"
    # Held while the signal is sent, so that the walk cannot end first.
    kill -STOP "$child"
    kill "-$(echo "${case%%_*}" | tr a-z A-Z | sed "s/^SIG//")" "$child"
    kill -CONT "$child"
    wait "$pid" || status=$?
    [ "$status" -ne 124 ] || fail "the walk did not end"
    [ "$status" -lt 128 ] || fail "ended by the signal (status $status)"
    [ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left: $(ls "$work/tmp")"
    if [ -n "$non_stop$wrapper" ]; then
      # Non-stop, or a hangup under nohup: the signal is dropped and every
      # file is still scanned.
      expect_no_line "Test interrupted by user!"
      [ "$(grep -c 'infected with' "$out")" -eq 2000 ] || fail "the walk stopped at the break"
    else
      expect_line "Test interrupted by user!"
      [ "$(grep -c 'infected with' "$out")" -lt 2000 ] || fail "every file was scanned"
    fi
    ;;
  move_and_rename)
    # The quarantine lies inside the walked tree: it is not walked itself.
    mkdir -p "$t/quarantine"
    write_ini "InfectedFiles=Move" "MoveFilesTo=$t/quarantine"
    run -path="$t" -sd
    [ $((status & 0x81)) -eq $((0x81)) ] || fail "exit code $status without 0x81"
    [ ! -e "$t/eicar.com" ] && [ -e "$t/quarantine/eicar.com" ] || fail "not moved into the quarantine"
    expect_no_line "$t/quarantine/eicar.com infected"
    write_ini "InfectedFiles=Rename"
    run -path="$t/quarantine/eicar.com"
    expect_status $((0x01 | 0x80))
    [ ! -e "$t/quarantine/eicar.com" ] || fail "not renamed"
    ;;
  container_actions)
    # The archive action by its letter: a deletion only while
    # EnableDeleteArchiveAction is on; a move into the quarantine, a rename.
    run -path="$t/archives/eicar.zip" -ard
    expect_line "$t/archives/eicar.zip/eicar.com infected with"
    expect_no_line "deleted!"
    [ -e "$t/archives/eicar.zip" ] || fail "deleted with EnableDeleteArchiveAction off"
    write_ini "EnableDeleteArchiveAction=Yes"
    run -path="$t/archives/eicar.zip" -ard
    expect_line "$t/archives/eicar.zip - deleted!"
    [ ! -e "$t/archives/eicar.zip" ] || fail "not deleted"
    mkdir -p "$work/quarantine"
    write_ini "MoveFilesTo=$work/quarantine"
    run -path="$t/archives/eicar.tar.gz" -arm
    expect_line "$t/archives/eicar.tar.gz - moved!"
    [ ! -e "$t/archives/eicar.tar.gz" ] && [ -e "$work/quarantine/eicar.tar.gz" ] || fail "not moved"
    run -path="$work/quarantine/eicar.tar.gz" -arr
    expect_line "$work/quarantine/eicar.tar.gz - renamed!"
    [ ! -e "$work/quarantine/eicar.tar.gz" ] && [ -e "$work/quarantine/eicar.tar.#z" ] || fail "not renamed"
    ;;
  nesting_limit)
    # The mail message counts as a level of its own in the scanner.
    write_ini "MaxArchiveLevel=1"
    run -path="$t/mail/message.eml" -ml -al
    expect_line "nesting limit!"
    expect_no_line "infected with"
    write_ini "MaxArchiveLevel=2"
    run -path="$t/archives/eicar.tar.gz" -ar -al
    expect_line "nesting limit!"
    expect_no_line "infected with"
    write_ini "MaxArchiveLevel=3"
    run -path="$t/archives/eicar.tar.gz" -ar -al
    expect_line "infected with EICAR-Test-File"
    ;;
  large_entries_and_bombs)
    # A base that finds the test string anywhere; entries that spill to
    # temporary files larger than the archive; a nested bomb that must end.
    printf 'EICAR-Anywhere known incurable * %s\n' "$(od -An -tx1 -v "$t/eicar.com" | tr -d ' \n' | sed 's/0d0a$//;s/0a$//')" > "$work/any.txt"
    "$engine/vxbase" compile "$work/any.txt" "$work/any.vdb" > /dev/null || fail "no base"
    write_ini "VirusBase=$work/any.vdb"
    PYTHONPATH=$(dirname "$0")/../support python3 - "$t/eicar.com" "$work" <<'PY' || fail "no fixtures"
import sys
from containers import bomb_zip, spill_zip
eicar, work = open(sys.argv[1], 'rb').read(), sys.argv[2]
open(work + '/large.zip', 'wb').write(spill_zip(eicar))
open(work + '/bomb.zip', 'wb').write(bomb_zip(levels=10, copies=16))
PY
    run -path="$work/large.zip" -ar -al
    expect_line "$work/large.zip/a.bin infected with EICAR-Anywhere"
    expect_line "$work/large.zip/b.bin infected with EICAR-Anywhere"
    expect_no_line "read error"
    # The engine's default bounds, also under the sanitizers.
    run_limit=110 run -path="$work/bomb.zip" -ar -al
    expect_status 0
    expect_line " - file too large, skipped"
    expect_no_line "bomb.zip - Ok"
    ;;
  special_files)
    : > "$t/docs/empty.com"
    mkfifo "$t/docs/pipe"
    ln -s "$t/eicar.com" "$t/docs/link.com"
    for p in empty.com pipe link.com; do run -path="$t/docs/$p"; cp "$out" "$work/out.$p"; done
    out=$work/out.empty.com; expect_line "the size of the file is equal to zero, skipped"
    out=$work/out.pipe; expect_line "is a FIFO, skipped"
    # Without -fl a link is no file of its own: nothing is scanned.
    out=$work/out.link.com; expect_line "Scanned       : 0"; expect_no_line "infected"
    run -path="$t/docs/link.com" -fl
    expect_line "infected with EICAR-Test-File"
    ;;
  *) echo "unknown case $case"; exit 2 ;;
esac
echo "ok ($case)"
