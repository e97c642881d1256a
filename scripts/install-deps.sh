#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libxml2-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev qt6-base-dev libqscintilla2-qt6-dev parallel clang-format clang-tidy)
# The Debian package and its test (scripts/test-package.sh): dpkg-shlibdeps and file for cpack's dependencies, the
# icons' PNG sizes, the checkers, an X server and the tools that find and close the program's window.
packages+=(dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream bash-completion xvfb xdotool x11-utils)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
