#!/usr/bin/env bash
# Installs every Debian package the project needs, toolchain included.
# Idempotent: does nothing, quietly, when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config clang-14 libclang-rt-14-dev ccache mold
  libopenni2-dev zlib1g-dev libminizip-dev libmsgpack-cxx-dev nlohmann-json3-dev
  libfmt-dev libspdlog-dev libusb-1.0-0-dev libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  openni2-utils xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
