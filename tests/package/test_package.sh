#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine, runs the installed program as a second, unprivileged
# account (its settings are seeded in that account's own folder, the widget and the settings window open, the
# settings write a login entry), then removes the package and checks that none of its files stay behind and that the
# login entry left in the account's folder names a program that is gone.
#   test_package.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
account=murmex-pkgtest

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no test display"; exit 77; }

work=$(mktemp -d /tmp/murmex-package-test.XXXXXX)
chmod 755 "$work"
pids=()
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    pkill -u "$account" 2>/dev/null
    sleep 0.5
    pkill -9 -u "$account" 2>/dev/null
    dpkg -s murmex >/dev/null 2>&1 && dpkg_locked --purge murmex >/dev/null
    id "$account" >/dev/null 2>&1 && userdel -r "$account" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg gives up at once while another install (apt, an upgrade, a second test run) holds its lock; this waits for it.
dpkg_locked() { # dpkg arguments...: dpkg's own status; its messages on stdout
    local deadline=$((SECONDS + 120)) output status
    while :; do
        output=$(dpkg "$@" 2>&1)
        status=$?
        if [ $status -ne 0 ] && [[ $output == *"locked by another process"* ]] && [ $SECONDS -lt $deadline ]; then
            sleep 1
            continue
        fi
        [ -n "$output" ] && printf '%s\n' "$output"
        return $status
    done
}
wait_until() { # seconds command...: true once the command succeeds
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# Given a package built from this tree
deb=$(MURMEX_BUILD_DIR="$build_dir" "$source_dir/scripts/package") || { echo "FAIL: scripts/package"; exit 1; }
echo "package: $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6quick6' || fail "Depends lacks the libraries read from the binary"
dpkg-deb -f "$deb" Depends | grep -q 'qml6-module-qtquick-controls' || fail "Depends lacks the QML modules"
dpkg-deb -f "$deb" Depends | grep -q 'libportaudio2' || fail "Depends lacks the audio libraries opened on first use"
dpkg-deb -f "$deb" Depends | grep -q 'libpulse0' || fail "Depends lacks the sound-server client library"

# When it is installed
dpkg_locked --purge murmex >/dev/null
dpkg_locked -i "$deb" >"$work/dpkg.log" || { cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
dpkg -L murmex >"$work/files"

# Then the command is on the PATH and answers without a display
version=$(env -u DISPLAY murmex --version) || fail "murmex --version exited with $?"
[ "$version" = "Murmex 1.0.0" ] || fail "murmex --version printed '$version'"
for path in /usr/share/applications/app.murmex.Murmex.desktop /usr/share/metainfo/app.murmex.Murmex.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/app.murmex.Murmex.png /usr/share/icons/hicolor/256x256/apps/app.murmex.Murmex.png \
    /usr/share/murmex/config.json /usr/share/murmex/docs/legal/privacy-policy.html; do
    [ -f "$path" ] || fail "not installed: $path"
done
[ -e /usr/bin/config.json ] && fail "the shipped settings sit beside the executable"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/app.murmex.Murmex.desktop || fail "desktop entry does not validate"
fi

# And a second account that starts it gets its own settings, seeded from the shipped defaults
userdel -r "$account" >/dev/null 2>&1
useradd --create-home --home-dir "$work/home" --shell /bin/sh "$account" || { echo "FAIL: useradd"; exit 1; }
as_account() {
    runuser -u "$account" -- env -i HOME="$work/home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$work/home/run" TMPDIR="$work/home/run" PULSE_SERVER=unix:/nonexistent "$@"
}
install -d -m 700 -o "$account" "$work/home/run"
as_account murmex >"$work/widget.log" 2>&1 &
pids+=($!)
seeded="$work/home/.config/Murmex/config.json"
wait_until 30 xdotool search --onlyvisible --name '^Murmex$' || fail "the installed widget never showed"
wait_until 10 test -f "$seeded" || fail "no settings were seeded in the account's folder"
if [ -f "$seeded" ]; then
    [ "$(stat -c %U "$seeded")" = "$account" ] || fail "the seeded settings belong to $(stat -c %U "$seeded")"
    as_account test -w "$seeded" || fail "the seeded settings are not writable by their owner"
    grep -q '"model": "voxtral-mini-2507"' "$seeded" || fail "the seeded settings are not the shipped defaults"
fi
as_account murmex --settings >"$work/settings.log" 2>&1 &
pids+=($!)
wait_until 30 xdotool search --onlyvisible --name '^Murmex Settings$' || fail "the installed settings window never showed"

# And its start-at-login switch (at the end of the General page, scrolled down) writes a login entry that starts the
# installed program and names it in TryExec
autostart="$work/home/.config/autostart/app.murmex.Murmex.desktop"
try_exec=
settings_window=$(xdotool search --onlyvisible --name '^Murmex Settings$' | head -n 1)
if [ -n "$settings_window" ]; then
    xdotool mousemove --window "$settings_window" 250 400 click --repeat 20 --delay 30 5
    sleep 1 # the page comes to rest at its end
    xdotool mousemove --window "$settings_window" 452 394 click 1 mousemove --window "$settings_window" 405 610 click 1
fi
wait_until 10 test -f "$autostart" || fail "the start-at-login switch wrote no login entry"
if [ -f "$autostart" ]; then
    try_exec=$(sed -n 's/^TryExec=//p' "$autostart")
    grep -qxF "$try_exec" "$work/files" || fail "the login entry's TryExec '$try_exec' is not the installed program"
    grep -qxF "Exec=\"$try_exec\"" "$autostart" || fail "the login entry starts another program than its TryExec"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$autostart" || fail "the login entry does not validate"
    fi
fi
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
wait_until 10 sh -c "! pgrep -u $account -x murmex"

# When the package is installed again over itself (an upgrade's path), the account's settings stay as they are
[ -f "$seeded" ] && cp "$seeded" "$work/before-upgrade.json"
dpkg_locked -i "$deb" >"$work/dpkg.log" || { cat "$work/dpkg.log"; fail "dpkg -i over the installed package"; }
cmp -s "$seeded" "$work/before-upgrade.json" || fail "installing again changed the account's settings"

# When it is removed, nothing it installed stays behind
dpkg_locked --purge murmex >"$work/dpkg.log" || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && fail "left behind after removal: $path"
done <"$work/files"
[ -e /usr/share/murmex ] && fail "left behind after removal: /usr/share/murmex"
[ -f "$seeded" ] || fail "removing the package removed the account's own settings"
# The login entry stays in the account's folder, and names a program that is gone: desktops skip it
[ -n "$try_exec" ] && [ -e "$try_exec" ] && fail "the login entry's TryExec program is still there after removal"

if [ $failures -ne 0 ]; then
    echo "--- widget log"; cat "$work/widget.log"; echo "--- settings log"; cat "$work/settings.log"
    exit 1
fi
echo "package: installed, ran as $account and removed cleanly"
