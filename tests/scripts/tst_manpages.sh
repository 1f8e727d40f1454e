#!/usr/bin/env bash
# Both programs' command lines as a person meets them, and their manual pages:
# - --help and --version exit 0 and print on standard output only, without a display;
# - each page names every option its program's --help lists, and no option the program lacks;
# - each page renders with man -l without a warning;
# - cmake --install puts the pages and the server's data in place, and the installed server
#   serves its installed data when no --data is given.
#   tst_manpages.sh BUILD_DIR PAGES_DIR SOURCE_DIR VERSION TUNEMARK TUNEMARK_SERVER
set -u
build=$1 pages=$2 sources=$3 version=$4
declare -A binary=([tunemark]=$5 [tunemark-server]=$6)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

command -v man >/dev/null || { echo "FAIL: man is missing: run scripts/setup" >&2; exit 1; }

# Without any window system: a terminal on a server, or a login without a desktop.
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }

for program in tunemark tunemark-server; do
    exe=${binary[$program]}
    page=$pages/$program.1
    for option in --help --version; do
        bare "$exe" "$option" >"$work/out" 2>"$work/err"
        status=$?
        [ "$status" -eq 0 ] || fail "$program $option exited with $status"
        [ -s "$work/out" ] || fail "$program $option printed nothing on standard output"
        [ ! -s "$work/err" ] || fail "$program $option wrote to standard error: $(cat "$work/err")"
    done
    bare "$exe" --version >"$work/out" 2>/dev/null
    [ "$(cat "$work/out")" = "$program $version" ] ||
        fail "$program --version said \"$(cat "$work/out")\", not \"$program $version\""

    # The options --help lists: lines that start with an option, after the indent.
    bare "$exe" --help 2>/dev/null | grep -E '^ +(-[a-zA-Z?], )?--[a-z]' |
        grep -oE -- '--[a-z][a-z-]*' | sort -u >"$work/help-options"
    [ -s "$work/help-options" ] || fail "$program --help lists no option"
    # In the page's source a long option is written \-\-name\-with\-dashes.
    sed 's/\\-/-/g' "$page" | grep -oE -- '--[a-z][a-z-]*' | sort -u >"$work/page-options"
    missing=$(comm -23 "$work/help-options" "$work/page-options")
    [ -z "$missing" ] || fail "$program.1 does not describe" $missing
    unknown=$(comm -13 "$work/help-options" "$work/page-options")
    [ -z "$unknown" ] || fail "$program.1 describes options $program does not have:" $unknown

    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/rendered" 2>"$work/warnings"
    status=$?
    [ "$status" -eq 0 ] || fail "man -l $program.1 exited with $status"
    [ ! -s "$work/warnings" ] || fail "man -l $program.1 warns: $(cat "$work/warnings")"
    grep -q "Tunemark $version" "$work/rendered" || fail "$program.1 is not of version $version"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SEE ALSO"; do
        grep -q "^$section\$" "$work/rendered" || fail "$program.1 has no $section section"
    done
done

# An install under a prefix of its own, moved by DESTDIR as a package build moves it.
stage=$work/stage prefix=/opt/tunemark-check
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"
root=$stage$prefix
for file in bin/tunemark bin/tunemark-server share/man/man1/tunemark.1 \
    share/man/man1/tunemark-server.1 share/tunemark-server/catalogue.txt \
    share/tunemark-server/scroller.txt share/tunemark-server/motd.txt; do
    [ -f "$root/$file" ] || fail "not installed: $prefix/$file"
done
ls "$root"/share/tunemark-server/banners/*.gif >/dev/null 2>&1 || fail "no banner installed"
[ ! -e "$root/share/tunemark-server/banners/make_banners.py" ] ||
    fail "the banners' generator was installed"

# The installed catalogue is made different from the sources' sample: a server that fell back
# to the sources would export other lists than one that reads its installed data.
if [ -x "$root/bin/tunemark-server" ]; then
    mkdir -p "$work/run"
    cd "$work/run" || exit 1
    "$root/bin/tunemark-server" --generate 40 --seed 9 >"$root/share/tunemark-server/catalogue.txt"
    bare "$root/bin/tunemark-server" --export "$work/default" >/dev/null 2>&1 ||
        fail "the installed server could not export with its default data"
    bare "$root/bin/tunemark-server" --data "$root/share/tunemark-server" \
        --export "$work/installed" >/dev/null 2>&1
    bare "$root/bin/tunemark-server" --data "$sources/server/data" \
        --export "$work/sources" >/dev/null 2>&1
    [ -s "$work/default/info-" ] || fail "the installed server exported no list"
    cmp -s "$work/default/info-" "$work/installed/info-" ||
        fail "the installed server did not serve its installed data by default"
    ! cmp -s "$work/default/info-" "$work/sources/info-" ||
        fail "the installed server served the sources' data"
fi

if ((failures)); then
    exit 1
fi
echo "PASS"
