# Checks shared by the install and package tests; sourced by them.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Exit code 77 tells CTest the test was skipped, not passed.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            { echo "SKIP: $tool is missing (bash tools/install-deps.sh installs it)"; exit 77; }
    done
}

desktop_value() {
    sed -n "s/^$2=//p" "$1" | head -n 1
}

# Splits an Exec value into arguments the way a launcher does: first the value's own escapes, then
# spaces between arguments, double quotes, and backslashes inside them. Prints one argument a line.
exec_arguments() {
    local value=${1//\\\\/\\} argument="" started=0 quoted=0 escaped=0 c i
    value=${value//%%/%}
    for ((i = 0; i < ${#value}; i++)); do
        c=${value:i:1}
        if ((escaped)); then
            argument+=$c
            escaped=0
        elif ((quoted)); then
            case $c in
                '\') escaped=1 ;;
                '"') quoted=0 ;;
                *) argument+=$c ;;
            esac
        else
            case $c in
                ' ')
                    if ((started)); then printf '%s\n' "$argument"; fi
                    argument="" started=0
                    ;;
                '"') quoted=1 started=1 ;;
                *) argument+=$c started=1 ;;
            esac
        fi
    done
    if ((started)); then printf '%s\n' "$argument"; fi
}

# The program that the entry's Exec starts; it must take no arguments.
exec_program() {
    local arguments
    mapfile -t arguments < <(exec_arguments "$1")
    [ ${#arguments[@]} = 1 ] || fail "Exec=$1 splits into ${#arguments[@]} arguments: ${arguments[*]}"
    printf '%s' "${arguments[0]}"
}

# check_entry ENTRY DATA_DIR ROOT: the entry passes the validator, and the icon it names is in the hicolor
# theme under DATA_DIR at every size the theme looks up. ROOT is where the tree was unpacked ("" when
# installed in place).
check_entry() {
    local entry=$1 data_dir=$2 root=$3
    [ -f "$entry" ] || fail "no desktop entry at $entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    [ "$(desktop_value "$entry" Name)" = "Vellmoor Movie Converter" ] || fail "wrong Name in $entry"
    local icon size picture
    icon=$(desktop_value "$entry" Icon)
    for size in 16 24 32 48 64 128 256; do
        picture="$root$data_dir/icons/hicolor/${size}x$size/apps/$icon.png"
        file "$picture" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
            fail "icon $picture: $(file -b "$picture")"
    done
}

# check_metainfo FOLDER DESKTOP_ID VERSION: FOLDER holds one AppStream file, which the validator accepts
# (without looking anything up on the net), whose launcher is the entry DESKTOP_ID and whose newest
# release is VERSION.
check_metainfo() {
    local folder=$1 desktop_id=$2 version=$3 files file
    files=("$folder"/*.metainfo.xml)
    [ ${#files[@]} = 1 ] && [ -f "${files[0]}" ] || fail "expected one metainfo file in $folder: ${files[*]}"
    file=${files[0]}
    appstreamcli validate --no-net --pedantic "$file" || fail "appstreamcli validate rejects $file"
    # The file is named after the component's id, as software centres look it up.
    grep -q "<id>$(basename "$file" .metainfo.xml)</id>" "$file" || fail "$file is not named after its id"
    grep -q "<launchable type=\"desktop-id\">$desktop_id</launchable>" "$file" ||
        fail "$file does not name $desktop_id as its launcher"
    local newest
    newest=$(grep -o '<release version="[^"]*"' "$file" | head -n 1 | cut -d '"' -f 2)
    [ "$newest" = "$version" ] || fail "$file names release $newest as the newest, the package is $version"
    for tag in name summary description screenshot project_license categories; do
        grep -q "<$tag[ >]" "$file" || fail "$file has no <$tag>"
    done
}

# check_encoder_link WORKING_DIR ROOT ENCODER: WORKING_DIR/ffmpeg.exe, once the tree is in place, leads
# to ENCODER.
check_encoder_link() {
    local working_dir=$1 root=$2 encoder=$3 target resolved
    [ -L "$root$working_dir/ffmpeg.exe" ] || fail "no ffmpeg.exe link in $root$working_dir"
    target=$(readlink "$root$working_dir/ffmpeg.exe")
    case $target in
        /*) resolved=$target ;;
        *) resolved=$(realpath -ms "$working_dir/$target") ;;
    esac
    [ "$resolved" = "$encoder" ] || fail "ffmpeg.exe leads to $resolved, not $encoder"
}

# The program starts ./ffmpeg.exe from its working folder; there it must be the system's encoder.
check_encoder_runs() {
    local folder=$1 encoder=$2 ours theirs
    ours=$(cd "$folder" && ./ffmpeg.exe -version) || fail "./ffmpeg.exe -version fails in $folder"
    theirs=$("$encoder" -version)
    [ "${ours%%$'\n'*}" = "${theirs%%$'\n'*}" ] || fail "ffmpeg.exe in $folder printed: ${ours%%$'\n'*}"
}

# Starts PROGRAM in FOLDER on a virtual display and waits for its window.
check_window_opens() {
    local program=$1 folder=$2
    (
        cd "$folder"
        xvfb-run -a bash -c '
            "$0" & pid=$!
            for _ in $(seq 300); do
                if xwininfo -root -tree | grep -q "\"Vellmoor Movie Converter\""; then
                    kill $pid; wait $pid; exit 0
                fi
                kill -0 $pid 2>/dev/null || { echo "the program ended before its window opened"; exit 1; }
                sleep 0.1
            done
            kill $pid; echo "no window titled Vellmoor Movie Converter"; exit 1
        ' "$program"
    ) || fail "the window did not open when started as the entry does"
}
