# Sourced by the scripts that build third-party code for Windows into a cache outside the clone.

# The scripts' one option: prints 1 for --print-prefix (print the finished build's folder only), 0 for
# none; fails on anything else.
third_party_print_only() {
    case "${1:-}" in
        --print-prefix) echo 1 ;;
        "") echo 0 ;;
        *) echo "usage: $0 [--print-prefix]" >&2; return 2 ;;
    esac
}

# third_party_cache_lock CACHE KEY PREFIX PRINT_ONLY BUILT
# With PRINT_ONLY 1, prints PREFIX and exits when the command BUILT says the build is complete, and
# fails otherwise. Else takes the build's lock, held until the calling script ends, and prints PREFIX and
# exits when the build is complete, perhaps by another run it waited for.
third_party_cache_lock() {
    local cache=$1 key=$2 prefix=$3 print_only=$4 built=$5
    if [ "$print_only" = 1 ]; then
        "$built" || { echo "no complete build in $prefix; run $0 to build it" >&2; exit 1; }
        echo "$prefix"
        exit 0
    fi
    mkdir -p "$cache"
    # Two runs at once would build into the same folder; the second waits and then finds it done.
    exec 9>"$cache/$key.lock"
    flock 9
    if "$built"; then
        echo "$prefix"
        exit 0
    fi
}

# Fetches Debian source packages from the Debian mirrors this machine's apt is configured with, and from
# no other, through an apt set-up of our own, so the system's sources and lists stay untouched; apt
# checks each file against the signed index.
#   debian_source_fetch WORK DEST PACKAGE=VERSION...
# leaves each package's .dsc and its files in DEST. WORK holds apt's own state.

# The source version behind an installable binary package (x265 3.5-2 for libx265-dev 3.5-2+b1).
debian_source_version() {
    local fields source version
    fields=$(apt-cache show --no-all-versions "$1" 2>/dev/null) || return 1
    source=$(sed -n 's/^Source: //p' <<<"$fields")
    version=$(sed -n 's/^Version: //p' <<<"$fields")
    case $source in
        *"("*")") version=${source#*(}; version=${version%)} ;;
    esac
    [ -n "$version" ] && echo "$version"
}

debian_source_fetch() {
    local work=$1 dest=$2
    shift 2
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$dest"
    local sites
    sites=$(_debian_sites) || true
    # Lists cleaned away after installing (as container images do) say nothing; the machine's own update
    # fetches them again from its configured sources.
    if [ -z "$sites" ]; then
        local as_root=()
        [ "$(id -u)" = 0 ] || as_root=(sudo)
        "${as_root[@]}" apt-get update -qq >&2 || true
        sites=$(_debian_sites) || true
    fi
    if [ -z "$sites" ]; then
        echo "This machine's apt configuration names no Debian archive, so no source can be fetched." >&2
        echo "Add one to /etc/apt/sources.list.d/ and run again." >&2
        return 1
    fi
    local site release
    while read -r site release; do
        echo "deb-src [signed-by=$keyring] $site $release main"
    done <<<"$sites" >"$work/apt/sources.list"
    local apt_options=(
        -o Dir::Etc::SourceList="$work/apt/sources.list"
        -o Dir::Etc::SourceParts="$work/apt/parts"
        -o Dir::State::Lists="$work/apt/lists"
        -o Dir::Cache="$work/apt/cache"
    )
    # As root apt would hand the download to its _apt user, who cannot enter a home folder.
    [ "$(id -u)" != 0 ] || apt_options+=(-o APT::Sandbox::User=root)
    apt-get "${apt_options[@]}" -q update >&2
    (cd "$dest" && apt-get "${apt_options[@]}" -q source --download-only "$@") >&2
}

_debian_sites() {
    apt-get indextargets --format '$(SITE) $(RELEASE)' 'Identifier: Packages' 'Origin: Debian' \
        'Component: main' 2>/dev/null | sort -u
}
