#!/usr/bin/env bash
# Checks a built Debian package: its contents and control fields, the desktop
# entry, MIME type, metadata and manual page inside it, and lintian (errors
# fail, warnings are printed). With --install it also installs the package
# with dpkg -i, serves a new cabinet with the installed program, fetches a
# page and a built-in stylesheet, and removes the package again.
#   scripts/check-package.sh [--install] DEB
set -euo pipefail
install=0
if [ "${1:-}" = "--install" ]; then
    install=1
    shift
fi
deb="$(realpath "${1:?usage: check-package.sh [--install] DEB}")"
fail() { echo "check-package: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== control"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Section | tee "$work/control"
grep -q '^Package: morvia$' "$work/control" || fail "wrong package name"
grep -q '^Architecture: amd64$' "$work/control" || fail "wrong architecture"
depends="$(sed -n 's/^Depends: //p' "$work/control")"
for dep in fonts-noto-cjk qt6-qpa-plugins libqt6webenginecore6 libqt6widgets6 libsqlite3-0 libc6; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep"
done

echo "== contents"
dpkg-deb --contents "$deb" > "$work/listing"
awk '{print $NF}' "$work/listing" | sed 's|^\./|/|' | tee "$work/contents"
expect=(
    /usr/bin/morvia
    /usr/share/applications/morvia.desktop
    /usr/share/mime/packages/morvia.xml
    /usr/share/metainfo/io.github.morvia.Morvia.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/morvia.svg
    /usr/share/man/man1/morvia.1.gz
    /usr/share/doc/morvia/copyright
    /usr/share/doc/morvia/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expect+=("/usr/share/icons/hicolor/${size}x${size}/apps/morvia.png")
done
for f in "${expect[@]}"; do
    grep -qx "$f" "$work/contents" || fail "package lacks $f"
done
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/morvia$' "$work/listing" || fail "morvia is not an executable owned by root"

echo "== files inside"
dpkg-deb --extract "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/morvia.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.morvia.Morvia.metainfo.xml"
mkdir -p "$work/mime/mime/packages"
cp "$work/root/usr/share/mime/packages/morvia.xml" "$work/mime/mime/packages/"
XDG_DATA_DIRS="$work/mime" update-mime-database "$work/mime/mime"
grep -qx '50:application/x-morvia-cabinet:\*\.fly' "$work/mime/mime/globs2" || fail "the MIME type does not claim *.fly"
if command -v gio >/dev/null; then
    printf 'SQLite format 3\0' > "$work/cabinet.fly"
    type="$(XDG_DATA_HOME="$work/mime" gio info -a standard::content-type "$work/cabinet.fly" 2>/dev/null \
            | sed -n 's/.*standard::content-type: //p')"
    [ "$type" = application/x-morvia-cabinet ] || fail "a .fly file is typed '$type'"
fi
man_warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$work/root/usr/share/man/man1/morvia.1.gz" 2>&1 >/dev/null || true)"
[ -z "$man_warnings" ] || fail "the manual page has groff warnings: $man_warnings"
version="$(sed -n 's/^Version: //p' "$work/control")"
zcat "$work/root/usr/share/doc/morvia/changelog.gz" | head -1 | grep -q "^morvia ($version)" \
    || fail "the changelog does not start with version $version"
metainfo="$work/root/usr/share/metainfo/io.github.morvia.Morvia.metainfo.xml"
[ "$(grep -o -m1 '<release version="[^"]*"' "$metainfo")" = "<release version=\"$version\"" ] \
    || fail "the metadata's newest release is not $version"
zcat "$work/root/usr/share/man/man1/morvia.1.gz" | head -1 | grep -qF "\"Morvia $version\"" \
    || fail "the manual page is not of version $version"
# The program reports the package's version; run from the extracted tree, as
# --version needs no display.
reported="$("$work/root/usr/bin/morvia" --version)" || fail "morvia --version failed"
[ "$reported" = "morvia $version" ] || fail "morvia --version says '$reported', the package $version"

echo "== licence"
# MIT: the copyright file in Debian's machine-readable form, the metadata.
copyright="$work/root/usr/share/doc/morvia/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
awk '/^Files: \*$/ {files = 1; next} files && /^License:/ {print; exit}' "$copyright" | grep -qx 'License: MIT' \
    || fail "the copyright file does not give Morvia's files the MIT licence"
! grep -qi '^License: *none' "$copyright" || fail "the copyright file still grants no licence"
# Every licence of a Files paragraph, and those of the linked libraries, has
# a paragraph of its own with its text or where Debian keeps it.
used="$(awk '/^Files:/ {files = 1} /^$/ {files = 0} files && /^License:/ {sub(/^License: */, ""); print}' "$copyright" \
        | sed 's/ or /\n/g; s/ and /\n/g')"
texts="$(awk 'prev != "" && /^ / {print prev} {prev = ""} /^License: [^ ]+$/ {prev = $2}' "$copyright")"
for short in $used MIT LGPL-3 GPL-2 GPL-3 Apache-2.0 ISC BSD-3-clause public-domain curl; do
    grep -qx -- "$short" <<< "$texts" || fail "the copyright file has no text for the licence $short"
done
for library in jQuery Qt gumbo libsodium RE2 SQLite libcurl libxml2 OpenSSL; do
    grep -q "$library" "$copyright" || fail "the copyright file does not name $library"
done
grep -qx '  <project_license>MIT</project_license>' "$metainfo" || fail "the metadata's project_license is not MIT"
# The built-in pages name the product as the window does, "Morvia 3.0 Beta"
# for 3.0.0~beta1; unlike the window they are fixed text.
title="Morvia $(echo "$version" | cut -d. -f1-2)"
case "$version" in
    *~alpha*) title="$title Alpha" ;;
    *~beta*) title="$title Beta" ;;
    *~rc*) title="$title RC" ;;
esac
pages="$(dirname "$0")/../resources"
for page in ABOUT.HTML INTRO.html HELP.MHT; do
    grep -qP "\\Q$title\\E(?! (Alpha|Beta|RC))" "$pages/$page" \
        || fail "resources/$page does not name the product '$title'"
done

echo "== lintian"
lintian --fail-on error --display-level ">=info" --allow-root "$deb" | tee "$work/lintian" || fail "lintian reports errors"
if grep -q '^W: ' "$work/lintian"; then
    echo "check-package: lintian warnings (noted, not failing):"
    grep '^W: ' "$work/lintian"
fi

[ "$install" -eq 1 ] || { echo "check-package: $deb passed"; exit 0; }

echo "== install"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
if dpkg-query -W -f='${Status}' morvia 2>/dev/null | grep -q "install ok installed"; then
    fail "morvia is installed on this machine already; not touching it"
fi
"${sudo[@]}" dpkg -i "$deb"
removed=0
remove() { [ "$removed" -eq 1 ] || "${sudo[@]}" dpkg --purge morvia >/dev/null; removed=1; }
trap 'remove; rm -rf "$work"' EXIT
[ "$(command -v morvia)" = /usr/bin/morvia ] || fail "morvia is not on the PATH after installing"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
/usr/bin/morvia --version
/usr/bin/morvia make-demo "$work/新资料柜.fly"
/usr/bin/morvia serve "$work/新资料柜.fly" > "$work/serve.out" 2> "$work/serve.err" &
server=$!
url=""
for _ in $(seq 1 100); do
    url="$(sed -n 's/^listening on //p' "$work/serve.out")"
    [ -n "$url" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
[ -n "$url" ] || { cat "$work/serve.err" >&2; fail "the installed morvia serve did not start"; }
curl -fsS "${url}dir/0" > "$work/dir0.html" || fail "GET /dir/0 failed"
grep -q '&#x8D44;&#x6599;&#x67DC;' "$work/dir0.html" || fail "/dir/0 is not the cabinet's folder page"
# The page resources are compiled into the program; the headless server
# answers them to browsers.
curl -fsS -D "$work/css.head" "${url}res/t0.html" > "$work/t0.css" || fail "GET /res/t0.html failed"
grep -qi '^content-type: text/css' "$work/css.head" || fail "the stylesheet is not served as text/css"
for name in main.js jquery.js DIR.BMP logo.png; do
    curl -fsS -o /dev/null "${url}res/$name" || fail "the installed program does not serve $name"
done
kill -TERM "$server"
wait "$server" || fail "morvia serve did not stop cleanly"
grep -q "\"History\"\|History" "$XDG_CONFIG_HOME/Morvia/Morvia.conf" || fail "serve wrote no history under XDG_CONFIG_HOME"
remove
[ ! -e /usr/bin/morvia ] || fail "/usr/bin/morvia is left after removing the package"
echo "check-package: $deb passed, installed and removed"
