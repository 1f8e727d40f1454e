#!/usr/bin/env bash
# scripts/run as a listener uses it, without a display: it brings up the companion server, the
# chat server and Tunemark; a second copy says that one runs and leaves its logs alone; when
# the companion server dies first and Tunemark is then ended, the chat server still goes.
#   tst_run.sh SOURCE_DIR
set -u
root=$1
work=$(mktemp -d)
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export TMPDIR=$work/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$TMPDIR"
logs=$XDG_STATE_HOME/tunemark
run=""
fail() {
    echo "FAIL: $*" >&2
    echo "--- scripts/run said:" >&2
    cat "$work/run.out" >&2 2>/dev/null
    [ -n "$run" ] && kill -- -"$run" 2>/dev/null
    rm -rf "$work"
    exit 1
}
# Waits up to $1 tenths of a second for the command to succeed.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
child() { pgrep -P "$run" -f "$1" | head -n 1; }

for tool in pgrep setsid ngircd; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup"
done

# A process group of its own, so a failing test can end all of it.
setsid "$root/scripts/run" >"$work/run.out" 2>&1 &
run=$!
wait_for 3000 grep -q '^ready' "$logs/server.log" || fail "the companion server did not start"
# Asked again at every try: the program starts a few seconds after the servers.
wait_for 1200 bash -c "pgrep -P $run -f mainwindow/tunemark >/dev/null" || fail "Tunemark did not start"
server=$(child 'tunemark-server')
chat=$(child 'ngircd')
program=$(child 'mainwindow/tunemark')
[ -n "$server" ] && [ -n "$chat" ] || fail "the servers are not children of scripts/run"

# A second copy: told plainly, and the first copy's logs stay as they are (the first copy
# itself may add to them meanwhile).
for log in server chat; do cp "$logs/$log.log" "$work/$log.before"; done
second=$("$root/scripts/run" 2>&1)
status=$?
[ "$status" -ne 0 ] || fail "the second copy ended with status 0"
grep -q "Another copy of scripts/run is running (process $run)" <<<"$second" ||
    fail "the second copy said: $second"
for log in server chat; do
    size=$(stat -c %s "$work/$log.before")
    cmp -s -n "$size" "$work/$log.before" "$logs/$log.log" ||
        fail "the second copy overwrote the first copy's $log.log"
done
kill -0 "$server" 2>/dev/null || fail "the second copy stopped the first copy's server"

# The companion server dies first; then Tunemark is ended as Ctrl+C would.
kill -KILL "$server"
sleep 0.5
kill -INT "$program"
wait_for 300 bash -c "! kill -0 $run 2>/dev/null" || fail "scripts/run did not end"
wait "$run"
run=""
if kill -0 "$chat" 2>/dev/null; then
    kill "$chat"
    fail "the chat server was left running"
fi
# The chat server's folder is the run's only mktemp folder.
[ -z "$(find "$TMPDIR" -maxdepth 1 -name 'tmp.*')" ] || fail "the chat server's folder was left behind"
[ ! -e "$logs/run.pid" ] || fail "the run's pid file was left behind"
rm -rf "$work"
echo "PASS"
