#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing Quillmere needs. Only
# missing packages are installed, so running it again is quick and changes nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config            # compiler and build
  clang-14 clang-tidy-14 clang-format-14      # the clang build, its checks, the format
  libclang-rt-14-dev                          # libFuzzer and the sanitizers for clang
  qt6-base-dev                                # Qt 6 Widgets, Gui, Core, D-Bus and QTest
  dbus-daemon                                 # dbus-run-session: the notification tests' bus
  libcurl4-openssl-dev                        # HTTP for the update check
  libsodium-dev minisign                      # release signatures: checking, making
  libgtest-dev                                # GoogleTest
  xvfb xauth                                  # a display for screenshots of the window
  fonts-dejavu-core                           # a font for text drawn without a display
  fuse3 exfat-fuse exfatprogs fusefat dosfstools ntfs-3g  # destinations the real file-system
  sshfs openssh-server openssh-client                     # tests mount (tests/realfs/)
  scdoc                                       # the man pages, from their plain source
  dpkg-dev file lintian appstream             # the Debian package: build, check, metadata
  "$@"                                        # extras a caller asks for
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all build and test packages are installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
  else
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
