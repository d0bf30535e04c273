# SPDX-License-Identifier: MIT
# Sourced by the system stages (after scripts/lib.sh): the Debian root that the
# systemd machine boots and that the packages are installed into, made once
# with mmdebstrap and kept under CACHE (outside the clone) by a name that
# changes with its recipe: the suite, the package list, the package sources
# and this file's functions. The sources are this machine's own apt ones.

DEBIAN_ROOT_SUITE=bookworm
# libedit2: what tolvanex-remote needs beside the C library, for the packages' install.
DEBIAN_ROOT_PACKAGES=(systemd systemd-sysv udev linux-image-amd64 procps libedit2)

# debian_root_sources: this machine's apt sources for the suite (its updates
# and security suites too), one-line style: sources.list, sources.list.d/*.list
# and the deb822 sources.list.d/*.sources; disabled and source entries left out.
debian_root_sources() {
    local apt=/etc/apt
    cat "$apt"/sources.list "$apt"/sources.list.d/*.list 2>/dev/null |
        sed -e 's/#.*//' -e 's/^[ \t]*//' | awk -v suite="$DEBIAN_ROOT_SUITE" '
            $1 != "deb" { next }
            { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++ }
            $(i + 1) ~ "^" suite "([-/]|$)" { print }'
    local file
    for file in "$apt"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$DEBIAN_ROOT_SUITE" '
            function commas(v) { gsub(/ /, ",", v); return v }
            function flush(   t, u, s, nt, nu, ns, types, uris, suites, options) {
                if (f["types"] != "" && tolower(f["enabled"]) != "no") {
                    # One-line options: blank-separated, their values comma-separated.
                    options = ""
                    if (f["signed-by"] != "") options = options " signed-by=" commas(f["signed-by"])
                    if (f["architectures"] != "") options = options " arch=" commas(f["architectures"])
                    sub(/^ /, "", options)
                    nt = split(f["types"], types, " "); nu = split(f["uris"], uris, " ")
                    ns = split(f["suites"], suites, " ")
                    for (t = 1; t <= nt; t++) if (types[t] == "deb")
                        for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) if (suites[s] ~ "^" suite "([-/]|$)")
                            print "deb" (options != "" ? " [" options "]" : "") " " uris[u] " " suites[s] " " f["components"]
                }
                delete f
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { next }
            {
                key = tolower($0); sub(/:.*/, "", key)
                value = $0; sub(/^[^:]*:[ \t]*/, "", value); gsub(/[ \t]+/, " ", value); sub(/ $/, "", value)
                f[key] = value
            }
            END { flush() }' "$file"
    done
}

# debian_root DIR: DIR becomes a link to the cached root (a directory), which
# is made first unless a run before made it.
debian_root() {
    local link=$1 sources key cached
    sources=$(debian_root_sources)
    [ -n "$sources" ] || { echo "no apt source for $DEBIAN_ROOT_SUITE in /etc/apt"; return 1; }
    key=$({
        printf '%s\n' "$DEBIAN_ROOT_SUITE minbase ${DEBIAN_ROOT_PACKAGES[*]}" "$sources"
        declare -f debian_root debian_root_sources
    } | sha256sum | cut -c1-16)
    cached="$CACHE/debian-root-$key"
    mkdir -p "$CACHE"
    (
        # Another stage may be making the same root.
        flock 9
        [ -f "$cached.done" ] && exit 0
        need_packages mmdebstrap
        rm -rf "$cached" "$cached.new"
        local IFS=,
        timeout 900 mmdebstrap --quiet --variant=minbase --include="${DEBIAN_ROOT_PACKAGES[*]}" \
            "$DEBIAN_ROOT_SUITE" "$cached.new" - <<<"$sources" || { rm -rf "$cached.new"; exit 1; }
        mv "$cached.new" "$cached"
        printf '%s\n' "$sources" >"$cached.done"
    ) 9>"$cached.lock" || return 1
    mkdir -p "$(dirname "$link")"
    rm -rf "$link" "$link.packages"
    ln -s "$cached" "$link"
}
