#!/usr/bin/env bash
# Runs the Windows test programs under Wine on the test desktop (scripts/test-env: DISPLAY, PULSE_SERVER).
#   wine_test.sh setup SOURCE WORK   builds the programs, makes a fresh Wine prefix and starts its server
#   wine_test.sh run SOURCE WORK NAME [SETTING]
#                                    runs NAME.exe, with SETTING an X keyboard layout ("de") or a desktop scaled to
#                                    N dpi ("dpiN"), and carries out the program's requests: "@click BUTTON X Y",
#                                    "@key KEYS", "@keydown KEYS", "@keyup KEYS" (xdotool key names), "@play",
#                                    "@signin"
#   wine_test.sh cleanup SOURCE WORK stops every Wine process of the prefix
# One prefix per test run, under WORK; every program must pass, nothing is skipped.
set -uo pipefail
action=${1:?usage: wine_test.sh setup|run|cleanup SOURCE WORK [NAME]}
source_dir=${2:?}
work=${3:?}

fail() {
    echo "wine_test: $*" >&2
    exit 1
}

export HOME=$work/home
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The Wine desktop window that covers the test screen; every program's windows live inside it.
desktop_window() {
    for _ in $(seq 100); do
        xdotool search --name '^Default - Wine desktop$' 2>/dev/null | head -1 | grep . && return 0
        sleep 0.1
    done
    return 1
}

setup() {
    for tool in wine wineserver xdotool setxkbmap paplay sox cmake ninja x86_64-w64-mingw32-g++-posix; do
        command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup installs it (scripts/packages/test/*.txt)"
    done
    if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
        fail "no test desktop: run under scripts/test-env"
    fi

    local programs=$work/programs launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    if [ ! -f "$programs/build.ninja" ]; then
        cmake -S "$source_dir/tests/windows/programs" -B "$programs" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$source_dir/tests/windows/programs/mingw_toolchain.cmake" \
            -DMURMEX_SOURCE_DIR="$source_dir" "${launcher[@]}" >/dev/null || fail "configuring the programs failed"
    fi
    cmake --build "$programs" || fail "building the programs failed"

    cleanup
    rm -rf "$HOME" "$WINEPREFIX"
    mkdir -p "$HOME" "$work/logs"
    # The server stays up between the tests of this run and ends on its own a minute after the last one.
    wineserver -p60 >"$work/logs/wineserver.log" 2>&1
    local started=$SECONDS
    wineboot -i >"$work/logs/wineboot.log" 2>&1 || fail "creating the Wine prefix failed: $(cat "$work/logs/wineboot.log")"
    # Every window in one Wine desktop the size of the screen: the low-level mouse hook sees clicks anywhere on it.
    local size
    size=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}')
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >>"$work/logs/wineboot.log" 2>&1 ||
        fail "setting up the Wine desktop failed"
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${size:-1280x720}" /f \
        >>"$work/logs/wineboot.log" 2>&1 || fail "setting up the Wine desktop failed"
    # The desktop started during the boot has no such setting: a new server starts a new one that has.
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p60 >>"$work/logs/wineserver.log" 2>&1
    wine --version
    echo "prefix ready in $((SECONDS - started)) s: $WINEPREFIX"
}

serve() { # carries out one request line of a program (Windows ends it with CR LF)
    local words line=${1%$'\r'}
    read -ra words <<<"${line#@}"
    case ${words[0]} in
    click)
        local desktop
        desktop=$(desktop_window) || fail "no Wine desktop window"
        xdotool mousemove --window "$desktop" "${words[2]}" "${words[3]}" click "${words[1]}"
        ;;
    key | keydown | keyup)
        local desktop
        desktop=$(desktop_window) || fail "no Wine desktop window"
        # Focusing the desktop again would move Wine's own focus away from its active window.
        [ "$(xdotool getwindowfocus)" = "$desktop" ] || xdotool windowfocus --sync "$desktop"
        xdotool "${words[0]}" "${words[1]}"
        ;;
    play)
        # Two seconds of a 440 Hz tone at half scale into the default output ("speaker").
        sox -q -n -r 48000 -c 2 -b 16 "$work/logs/tone.wav" synth 2 sine 440 vol 0.5 &&
            paplay --device=speaker "$work/logs/tone.wav" &
        ;;
    signin)
        # What Wine does when a session starts: among others, it starts the programs of the Run keys.
        wine wineboot >>"$work/logs/wineboot.log" 2>&1
        ;;
    *) echo "wine_test: unknown request: $line" >&2 ;;
    esac
}

run() {
    local name=${4:?program name} setting=${5:-} layout=""
    local program=$work/programs/$name.exe log=$work/logs/$name${setting:+-$setting}.log
    [ -f "$program" ] || fail "$program was not built (the setup test builds it)"
    case $setting in
    dpi*) # the desktop scaled: Wine reads it when a program starts
        export MURMEX_TEST_DPI=${setting#dpi}
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$MURMEX_TEST_DPI" /f >/dev/null 2>&1 ||
            fail "cannot scale the Wine desktop"
        trap 'wine reg add "HKCU\Control Panel\Desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1' EXIT
        ;;
    ?*) layout=$setting ;;
    esac
    if [ -n "$layout" ]; then
        local previous
        previous=$(setxkbmap -query | awk '/layout:/ {print $2}')
        setxkbmap "$layout" || fail "cannot switch the X keyboard layout to $layout"
        trap 'setxkbmap "$previous"' EXIT
    fi
    # The program's output goes to a file, never to a pipe of ctest: Wine's own background processes inherit it.
    timeout 120 wine "$program" >"$log" 2>&1 </dev/null &
    local pid=$! served=0 requests
    while kill -0 "$pid" 2>/dev/null; do
        mapfile -t requests < <(grep -a '^@' "$log")
        while [ "$served" -lt "${#requests[@]}" ]; do
            serve "${requests[$served]}"
            served=$((served + 1))
        done
        sleep 0.05
    done
    wait "$pid"
    local status=$?
    grep -av '^@' "$log"
    [ "$status" -eq 124 ] && echo "wine_test: $name did not finish within 120 s"
    return "$status"
}

cleanup() {
    [ -d "$WINEPREFIX" ] || return 0
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    return 0
}

"$action" "$@"
