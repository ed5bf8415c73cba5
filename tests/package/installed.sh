#!/usr/bin/env bash
# Unpacks the Debian package into a folder of its own, as dpkg would install it but with no
# root, and runs the program from there to the game page. The build's own extension folder is
# hidden from it, so the page's messages reach the app only through the extension the package
# installed beside the program.
set -euo pipefail
deb=$1
with_xvfb=$2

root=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

dpkg-deb --info "$deb" >/dev/null
dpkg -x "$deb" "$root/install"
usr=$root/install/usr
for f in bin/vantrel lib/vantrel/web-extension/libvantrel_web_extension.so \
         share/applications/vantrel.desktop share/icons/hicolor/scalable/apps/vantrel.svg; do
  [[ -f "$usr/$f" ]] || fail "the package has no /usr/$f"
done
grep -qx 'Icon=vantrel' "$usr/share/applications/vantrel.desktop" || fail "the desktop file names no icon"

depends=$(dpkg-deb --field "$deb" Depends)
for lib in libwebkit2gtk-4.1 libgtk-3 libsodium libsqlite3 libcurl; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

version=$(dpkg-deb --field "$deb" Version)
said=$("$usr/bin/vantrel" --version)
[[ "$said" == "vantrel $version" ]] || fail "the package is $version, the program says '$said'"

mkdir "$root/no-extension"
script='{"do":"until","ev":"scene","match":{"name":"IntroScene"},"timeout":30}
{"do":"until","ev":"page_finished","match":{"status":200},"timeout":30}
{"do":"page","url":"applogin://req_login?type=guest&restart=0"}
{"do":"until","ev":"scene","match":{"name":"InGameScene"},"timeout":30}
{"do":"until","ev":"page_finished","match":{"status":200},"timeout":30}
{"do":"exit"}'
out=$(VANTREL_WEB_EXTENSION_DIR="$root/no-extension" "$with_xvfb" "$usr/bin/vantrel" --control --auto \
  --data "$root/data" <<<"$script") || fail "the installed program failed: $out"
grep -q '"ev":"timeout"' <<<"$out" && fail "the installed program did not reach the game page: $out"
grep -q '"ev":"scene".*"InGameScene"' <<<"$out" || fail "no game page in: $out"
echo "package: $version installs and reaches the game page"
