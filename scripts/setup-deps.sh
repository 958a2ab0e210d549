#!/usr/bin/env bash
# Installs the Debian 12 packages Morvia needs to build, test and run.
# Idempotent: does nothing when everything is present.
#   scripts/setup-deps.sh           build, test and run dependencies
#   scripts/setup-deps.sh --bench   also the load-test tools of bench/
#   scripts/setup-deps.sh --fuzz    also clang and its fuzzer runtime
#   scripts/setup-deps.sh --clang   also clang and clang-format, for the second compiler's build and the format check
#   scripts/setup-deps.sh --package also the tools that build and check the .deb
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libsqlite3-dev sqlite3
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev libqt6svg6 qt6-svg-dev qt6-qpa-plugins
    libre2-dev libsodium-dev libssl-dev libcurl4-openssl-dev libxml2-dev ca-certificates libgumbo-dev
    libx11-dev libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libjs-jquery fonts-noto-cjk
    xvfb xauth dbus-daemon openbox xdotool x11-utils
    qt6-translations-l10n
    libglib2.0-dev xdg-utils shared-mime-info file
    poppler-utils
)
for arg in "$@"; do
    case "$arg" in
        --bench) packages+=(wrk nginx-light curl chromium) ;;
        --fuzz) packages+=(clang libclang-rt-14-dev) ;;
        --clang) packages+=(clang clang-format) ;;
        --package) packages+=(dpkg-dev file lintian desktop-file-utils appstream shared-mime-info libglib2.0-bin curl) ;;
        *) echo "setup-deps: unknown option $arg" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "setup-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
