# SPDX-License-Identifier: MIT
# The shared client library keeps its ABI: the library built with debug
# information is compared (abidiff) with the ABI recorded in
# daemon_client/abi/libtolvanex_client.so.1.abi. A removed or changed function
# or type fails unless the SONAME changed with it; an addition is reported and
# passes. The names it exports are those the headers declare, all in a version
# node, and debian/libtolvanex-client1.symbols lists exactly them.
# The verdict itself is tested on copies of the tree with planted changes.
#
#   bash scripts/checks/14-abi.sh            check (and test the check)
#   bash scripts/checks/14-abi.sh --refresh  record the current ABI as the new
#                                            baseline (after a SONAME change, or
#                                            to take an addition in)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages abigail-tools dpkg-dev binutils cmake g++ git
cd "$ROOT"
WORK=$ROOT/build/abi
BASELINE=$ROOT/daemon_client/abi/libtolvanex_client.so.1.abi
HEADERS=daemon_client/include/tolvanex
BUILD_JOBS=$((JOBS < 4 ? JOBS : 4))

# build_library SOURCE BUILD: the shared library of the tree at SOURCE, with
# debug information; prints its path.
build_library() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANEX_BUILD_TESTS=OFF \
        -DTOLVANEX_WARNINGS_AS_ERRORS=ON >/dev/null
    cmake --build "$2" -j "$BUILD_JOBS" --target daemon_client_shared >/dev/null
    local soname
    soname=$(readelf -d "$2/daemon_client/libtolvanex_client.so" |
        sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    echo "$2/daemon_client/$soname"
}

# record LIBRARY HEADERS OUT: the library's ABI as abidw writes it, free of
# the build's paths, so that the baseline is the same from any clone.
record() {
    abidw --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
        --drop-private-types --headers-dir "$2" --out-file "$3" "$1"
}

# verdict LIBRARY HEADERS REPORT: same, addition, incompatible or new-soname
# for the library against the baseline; abidiff's report goes to REPORT.
# abidiff marks a removal as incompatible (exit bit 8) but a changed parameter
# or type only as a change (bit 4), so its summary lines decide: anything
# removed or changed is incompatible, additions alone are not.
verdict() {
    local status=0
    abidiff --no-show-locs --headers-dir2 "$2" "$BASELINE" "$1" >"$3" 2>&1 || status=$?
    if [ $((status & 3)) -ne 0 ]; then
        echo "abidiff could not compare $1 (status $status):" >&2
        cat "$3" >&2
        return 1
    fi
    local old_soname new_soname
    old_soname=$(sed -n "/<abi-corpus /{s/.* soname='\([^']*\)'.*/\1/p;q}" "$BASELINE")
    new_soname=$(readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if [ "$new_soname" != "$old_soname" ]; then
        echo new-soname
    elif [ $((status & 8)) -ne 0 ] ||
        grep -Eq '(^|[^0-9])[1-9][0-9]* Removed|(^|[^0-9])[1-9][0-9]* Changed' "$3"; then
        echo incompatible
    elif grep -Eq '(^|[^0-9])[1-9][0-9]* Added' "$3"; then
        echo addition
    else
        echo same
    fi
}

if [ "${1:-}" = --refresh ]; then
    library=$(build_library "$ROOT" "$WORK/build")
    record "$library" "$HEADERS" "$BASELINE"
    say "recorded the ABI of $(basename "$library") in ${BASELINE#"$ROOT"/}"
    exit 0
fi

say "the library's ABI against ${BASELINE#"$ROOT"/}"
library=$(build_library "$ROOT" "$WORK/build")
result=$(verdict "$library" "$HEADERS" "$WORK/report.txt")
cat "$WORK/report.txt"
case $result in
    same) ;;
    addition)
        say "additions to the ABI: compatible; record them in the baseline with --refresh"
        ;;
    new-soname)
        say "the SONAME changed: record the new ABI with --refresh"
        ;;
    *)
        echo "FAILED: an incompatible ABI change with the SONAME unchanged (report above)" >&2
        exit 1
        ;;
esac

say "exported names: the headers' TOLVANEX_API functions, each in a TOLVANEX_CLIENT_ node"
grep -ohE 'TOLVANEX_API[^(]*\btolvanex_[a-z0-9_]+\(' "$HEADERS"/*.h |
    grep -oE 'tolvanex_[a-z0-9_]+\($' | tr -d '(' | sort >"$WORK/declared.txt"
objdump -T "$library" | awk '$2 == "g" && $4 != "*UND*" && $NF != $(NF-1) { print $(NF-1), $NF }' |
    sort >"$WORK/exported.txt"
awk '{ print $2 }' "$WORK/exported.txt" | sort | diff -u "$WORK/declared.txt" - || {
    echo "FAILED: the names exported differ from those the headers declare" >&2
    exit 1
}
if awk '$1 !~ /^TOLVANEX_CLIENT_[0-9.]+$/' "$WORK/exported.txt" | grep .; then
    echo "FAILED: exported names outside a version node (above)" >&2
    exit 1
fi

say "debian/libtolvanex-client1.symbols against the library"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
dpkg-gensymbols -c4 -plibtolvanex-client1 -v"$version" -e"$library" \
    -Idebian/libtolvanex-client1.symbols -O"$WORK/generated.symbols"

# The check on planted changes: a copy of the tree, edited, built, judged.
# name | expected verdict | file@sed script | file@sed script ...
say "the verdict on planted changes"
while IFS='|' read -r -a fields; do
    name=${fields[0]} expected=${fields[1]} copy=$WORK/planted/${fields[0]// /-}
    rm -rf "$copy"
    mkdir -p "$copy/src"
    git ls-files -z --cached --others --exclude-standard | tar --null -T - -c |
        tar -x -C "$copy/src"
    for edit in "${fields[@]:2}"; do
        file=${edit%%@*}
        sed -i -e "${edit#*@}" "$copy/src/$file"
        # An edit that matched nothing would judge the unchanged library.
        if cmp -s "$copy/src/$file" "$file"; then
            echo "FAILED: the planted edit of $name left $file unchanged" >&2
            exit 1
        fi
    done
    planted=$(build_library "$copy/src" "$copy/build")
    got=$(verdict "$planted" "$copy/src/$HEADERS" "$copy/report.txt")
    echo "  $name: $got (expected $expected)"
    [ "$got" = "$expected" ] || {
        cat "$copy/report.txt"
        echo "FAILED: the verdict on $name" >&2
        exit 1
    }
done <<'EOF'
a parameter's type|incompatible|daemon_client/include/tolvanex/daemon_client.h@s/tolvanex_set_timeout(int milliseconds)/tolvanex_set_timeout(long milliseconds)/|daemon_client/channel.cpp@s/tolvanex_set_timeout(int milliseconds)/tolvanex_set_timeout(long milliseconds)/
a function no longer exported|incompatible|daemon_client/abi/libtolvanex_client.map@/tolvanex_third_channel_fd;/d
an added function|addition|daemon_client/include/tolvanex/daemon_client.h@/TOLVANEX_API int tolvanex_third_channel_fd(void);/a TOLVANEX_API int tolvanex_planted_addition(void);|daemon_client/channel.cpp@$a extern "C" int tolvanex_planted_addition(void) { return 1; }|daemon_client/abi/libtolvanex_client.map@$a TOLVANEX_CLIENT_1.3 { global: tolvanex_planted_addition; } TOLVANEX_CLIENT_1;
a parameter's type with a new SONAME|new-soname|daemon_client/include/tolvanex/daemon_client.h@s/tolvanex_set_timeout(int milliseconds)/tolvanex_set_timeout(long milliseconds)/|daemon_client/channel.cpp@s/tolvanex_set_timeout(int milliseconds)/tolvanex_set_timeout(long milliseconds)/|CMakeLists.txt@s/project(tolvanex VERSION 1\.2/project(tolvanex VERSION 2.0/
EOF
say "ABI: kept, exported names versioned, symbols file exact, verdicts as planted"
