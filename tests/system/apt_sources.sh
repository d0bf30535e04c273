# SPDX-License-Identifier: MIT
# Sourced by the system stages: this machine's own apt sources, for the roots
# that mmdebstrap makes, so that no stage names a package archive of its own.

# host_sources SUITE [APT_DIR]: this machine's apt sources (in APT_DIR,
# /etc/apt by default) for SUITE alone, as one-line entries (from
# sources.list, *.list and the deb822 *.sources), so that the build root
# takes its packages from where apt-get here does. An entry's architectures
# are dropped: the root's own are amd64, armhf and armel.
host_sources() {
    local file apt=${2:-/etc/apt}
    for file in "$apt/sources.list" "$apt"/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$1" '$1 == "deb" {
            rest = $0; sub(/^deb[ \t]+/, "", rest); options = ""
            if (rest ~ /^\[/) {
                n = split(substr(rest, 2, index(rest, "]") - 2), option, " ")
                for (i = 1; i <= n; i++) if (option[i] !~ /^arch=/) options = options " " option[i]
                if (options != "") options = " [" substr(options, 2) "]"
                rest = substr(rest, index(rest, "]") + 1)
            }
            n = split(rest, field, " ")
            if (field[2] != suite) next
            printf "deb%s", options
            for (i = 1; i <= n; i++) printf " %s", field[i]
            print "" }' "$file"
    done
    for file in "$apt"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$1" '
            function entry(   options, types, uris, suites, t, u, n, i, j, k) {
                if (tolower(f["enabled"]) != "no") {
                    if (f["signed-by"] ~ /^\//) options = options " signed-by=" f["signed-by"]
                    if (options != "") options = " [" substr(options, 2) "]"
                    t = split(f["types"], types, " "); u = split(f["uris"], uris, " ")
                    n = split(f["suites"], suites, " ")
                    for (i = 1; i <= t; i++) for (j = 1; j <= u; j++) for (k = 1; k <= n; k++)
                        if (types[i] == "deb" && suites[k] == suite)
                            print "deb" options " " uris[j] " " suite " " f["components"]
                }
                split("", f)
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { entry(); next }
            /^[^ \t]/ { key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1) }
            { gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/[ \t]+/, " ", value)
              if (key != "") f[key] = value }
            /^[ \t]/ { key = "" }
            END { entry() }' "$file"
    done
}

# host_sources on both formats: each case a file and the entries it gives.
# check_host_sources SCRATCH-DIR
check_host_sources() {
    local apt=$1 name text want got failed=0
    while IFS='|' read -r name text want; do
        rm -rf "$apt"
        mkdir -p "$apt/sources.list.d"
        printf '%b' "$text" >"$apt/$name"
        got=$(host_sources bookworm "$apt")
        [ "$got" = "$(printf '%b' "$want")" ] || { echo "host_sources, $name: '$got'"; failed=1; }
    done <<'CASES'
sources.list|deb http://a bookworm main\n# deb http://b bookworm main\ndeb-src http://a bookworm main\n|deb http://a bookworm main
sources.list|deb [arch=amd64 signed-by=/k.gpg] http://a bookworm main contrib\ndeb http://s bookworm-security main\n|deb [signed-by=/k.gpg] http://a bookworm main contrib
sources.list|deb [arch=amd64,i386] http://a bookworm main\n|deb http://a bookworm main
sources.list.d/x.list|deb [ trusted=yes arch=armhf ] http://a   bookworm main\n|deb [trusted=yes] http://a bookworm main
sources.list.d/x.sources|Types: deb\nURIs: http://a\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /k.gpg\n|deb [signed-by=/k.gpg] http://a bookworm main
sources.list.d/x.sources|Types: deb deb-src\nURIs: http://a http://b\nSuites: bookworm\nComponents: main\nArchitectures: amd64 armhf\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n\nTypes: deb\nEnabled: no\nURIs: http://c\nSuites: bookworm\nComponents: main\n|deb http://a bookworm main\ndeb http://b bookworm main
sources.list.d/x.sources|# a comment\nTypes: deb\nURIs: http://s\nSuites: bookworm-security\nComponents: main\n|
CASES
    rm -rf "$apt"
    [ "$failed" = 0 ] || exit 1
}
