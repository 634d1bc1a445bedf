#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the program folder: the
# files are there, the run paths point only beside each file, every library
# resolves, the operators' tool reads the installed s.ini, and the program
# started through bin/orvane opens its login window.
# Usage: install-layout.sh BUILD_FOLDER   (needs DISPLAY and ORVANE_SOURCE_DIR)
set -uo pipefail
build=${1:?usage: install-layout.sh BUILD_FOLDER}
. "$ORVANE_SOURCE_DIR/tools/demo/screen.sh"
prefix=$(mktemp -d)
client=""
cleanup() {
    [ -n "$client" ] && kill "$client" 2>/dev/null && wait "$client" 2>/dev/null
    rm -rf "$prefix"
}
trap cleanup EXIT
failures=0
check() {
    if eval "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1" >&2
        failures=$((failures + 1))
    fi
}

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1
installed=$?
check "cmake --install succeeded" '[ "$installed" -eq 0 ] || { cat "$prefix.log"; false; }'
rm -f "$prefix.log"
folder=$prefix/lib/orvane

for file in Orvane libHikPlayM4.so orvane-settings login.dll desk.dll login-site.js s.ini; do
    check "$file is in the program folder" '[ -s "$folder/$file" ]'
done
for file in orvane-demo-site orvane-video-server orvane-fault-proxy; do
    check "the demo tool $file is not installed" '[ ! -e "$folder/$file" ]'
done
check "bin/orvane leads to the program" '[ "$(readlink -f "$prefix/bin/orvane")" = "$(readlink -f "$folder/Orvane")" ]'
check "the desktop entry starts orvane" 'grep -qx "Exec=orvane" "$prefix/share/applications/orvane.desktop"'
check "the icon is installed" '[ -s "$prefix/share/icons/hicolor/scalable/apps/orvane.svg" ]'

for file in Orvane libHikPlayM4.so orvane-settings; do
    runpath=$(readelf -d "$folder/$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    check "$file looks for libraries only beside itself (run path \"$runpath\")" '[ "$runpath" = "\$ORIGIN" ]'
    libraries=$(ldd "$folder/$file")
    check "every library of $file resolves" '! grep -q "not found" <<<"$libraries"'
done
# Outputs are taken whole first: with pipefail, grep -q leaving early would
# fail the pipe.
libraries=$(ldd "$folder/Orvane")
check "the program takes the decoder library from the program folder" \
    'grep -qF "libHikPlayM4.so => $folder/libHikPlayM4.so" <<<"$libraries"'
settings=$("$folder/orvane-settings" show "$folder")
check "the installed tool reads the installed s.ini" 'grep -qx "url=http://127.0.0.1:8082/" <<<"$settings"'

"$prefix/bin/orvane" >"$prefix/program.out" 2>&1 &
client=$!
login=$(screen_wait_window Orvane 60)
# What the program said tells why a window never came.
check "the program started through bin/orvane opens its login window" \
    '[ -n "$login" ] || { cat "$prefix/program.out"; false; }'
if [ -n "$login" ]; then
    read -r _ _ w h < <(screen_geometry "$login")
    check "the login window is 409 x 300" '[ "$w $h" = "409 300" ]'
fi

[ "$failures" -eq 0 ]
