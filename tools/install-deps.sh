#!/usr/bin/env bash
# Installs, with apt-get, what building and testing loadkvf needs and a fresh
# Debian machine may lack. Does nothing when everything is there.
set -euo pipefail

#   install-deps.sh          everything the tests need
#   install-deps.sh demo     only what the demo needs (the Octave build)
#   install-deps.sh bochs    only what tools/avx512-in-bochs.sh needs (bochs, its
#                            BIOS images and SDL display, GRUB's BIOS files, xorriso)
packages=(cmake g++ make octave liboctave-dev)
bochs_packages=(bochs bochsbios vgabios bochs-sdl grub-pc-bin grub-common xorriso)
case "${1:-all}" in
  demo) ;;
  bochs) packages=(g++ "${bochs_packages[@]}") ;;
  *)
    packages+=(libgtest-dev clang libclang-rt-14-dev g++-mingw-w64-x86-64 mingw-w64-tools wine64 zip unzip
      g++-aarch64-linux-gnu qemu-user googletest python3 "${bochs_packages[@]}")
    ;;
esac
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
