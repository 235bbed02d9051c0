#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, their peers and the
# programs need. The sanitizer builds use clang and lld (about half the
# compile time of g++ there); the release build stays on g++, linked by lld
# as well.
# Safe to run again: apt-get update runs only when a package is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev lld ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcjson-dev liblzo2-dev libssl-dev libmodbus-dev libmicrohttpd-dev
  libbluetooth-dev libsystemd-dev
  qt6-base-dev fonts-dejavu-core fonts-liberation2
  # peers the tests call
  python3 python3-cryptography python3-crcmod python3-pil file jq socat openssl coreutils curl tzdata locales iproute2
  binutils srecord xxd poppler-utils mbpoll
  # the generated viewer pages: their script checked by node, their SVG by xmllint
  nodejs libxml2-utils
  # the viewer pages in a real browser, driven over its DevTools protocol
  chromium python3-websocket
  # the built programs on a display of their own, driven by real key presses
  xvfb xdotool
  dbus-daemon python3-dbusmock
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
