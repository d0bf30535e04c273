#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks one built manual page (roff, as scdoc makes it) against what it
# describes, so that a page and its program cannot drift apart:
#
#   check_page.sh options PAGE PROGRAM...
#       the options the page lists under OPTIONS (short name, long name,
#       whether a value follows) are exactly those of PROGRAM... --help;
#   check_page.sh names PAGE SECTION PATTERN FILE...
#       the names the page lists as terms of SECTION (their bold words) are
#       exactly the first capture group of the extended regular expression
#       PATTERN (no '#' in it) over FILE...;
#   check_page.sh render PAGE
#       groff and man render it without a warning, man shows every heading,
#       and lexgrog finds its whatis line.
#
# A term is a line of the section that opens an indented paragraph (.RS).
set -euo pipefail

fail() {
    echo "FAILED: $*"
    exit 1
}

# terms PAGE SECTION: the term lines of that section.
terms() {
    awk -v section="$2" '
        /^\.SH / { in_section = (substr($0, 5) == section); next }
        in_section && /^\.RS/ && previous != "" { print previous }
        { previous = $0 }' "$1"
}

# same WHAT EXPECTED ACTUAL: fails, showing both, unless the two lists match.
same() {
    [ -n "$2" ] || fail "$1: nothing found to compare with"
    [ "$2" = "$3" ] || fail "$1 differ:"$'\n'"$(diff <(echo "$2") <(echo "$3") | grep '^[<>]')"
}

# The options in one form, one a line, sorted: "-d --device =" (a value follows),
# "--banner", "-n --no-banner".
# An option's line of --help starts with a few blanks, its names and its value's
# name; a description's continuation lines are indented further.
options_of_help() {
    sed -nE 's/^ {2,6}(-[A-Za-z], | {4})(--[a-z][a-z-]*)( [A-Z]+)?( .*)?$/\1 \2 \3/p' |
        sed -E 's/, / /; s/ [A-Z]+ *$/ =/' | tidy
}
options_of_page() {
    terms "$1" OPTIONS |
        sed -nE 's/^(\\fB(-[A-Za-z])\\fR, )?\\fB(--[a-z][a-z-]*)\\fR( \\fI[a-z]+\\fR)?$/\2 \3 \4/p' |
        sed -E 's/ \\fI[a-z]+\\fR$/ =/' | tidy
}
tidy() { tr -s ' ' | sed -E 's/^ //; s/ $//' | sort; }

check_options() {
    local page=$1
    shift
    local help
    help=$("$@" --help) || fail "$* --help ended with status $?"
    same "options of $(basename "$page") (<) and of --help (>)" \
        "$(options_of_page "$page")" "$(options_of_help <<<"$help")"
    echo "$(basename "$page"): the options of --help: $(options_of_page "$page" | tr '\n' ' ')"
}

check_names() {
    local page=$1 section=$2 pattern=$3
    shift 3
    local listed named
    listed=$(terms "$page" "$section" | grep -oE '\\fB[^\\]+\\fR' | sed -E 's/^\\fB(.*)\\fR$/\1/' | sort -u)
    named=$(cat "$@" | grep -oE "$pattern" | sed -E "s#$pattern#\1#" | sort -u)
    same "$section names of $(basename "$page") (<) and of the sources (>)" "$listed" "$named"
    echo "$(basename "$page"): $section names the same $(wc -l <<<"$listed") as the sources"
}

check_render() {
    local page=$1 name warnings shown
    name=$(basename "$page")
    name=${name%.*}
    command -v groff >/dev/null && command -v man >/dev/null && command -v lexgrog >/dev/null ||
        { echo "SKIPPED: this machine has no groff or no man-db (man, lexgrog)"; exit 77; }
    errors=$(mktemp)
    trap 'rm -f "$errors"' EXIT
    warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
    [ -z "$warnings" ] || fail "groff warns: $warnings"
    shown=$(MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$errors") ||
        fail "man -l failed: $(cat "$errors")"
    [ ! -s "$errors" ] || fail "man warns: $(cat "$errors")"
    local heading
    while read -r heading; do
        grep -qxF "$heading" <<<"$shown" || fail "man -l does not show the heading '$heading'"
    done < <(sed -n 's/^\.SH //p' "$page")
    lexgrog "$page" | grep -qF "\"$name - " || fail "lexgrog finds no whatis line for $name: $(lexgrog "$page")"
    echo "$(basename "$page"): rendered without warnings, every heading shown, whatis found"
}

mode=${1:?options, names or render}
shift
case $mode in
    options) check_options "$@" ;;
    names) check_names "$@" ;;
    render) check_render "$@" ;;
    *) fail "unknown mode $mode" ;;
esac
