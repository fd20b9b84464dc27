#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when they are missing.
# Idempotent; with everything present it only asks dpkg. Without root it prints the apt-get line.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build pkg-config ccache g++
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the fuzz targets CI runs: clang 14 with libFuzzer and the sanitizers
  clang-14 libclang-rt-14-dev
  # window tests without a display, and key presses into a game window through XTEST
  xvfb xauth xdotool
  # the VCDIFF decoder that builds the derived discs of mods (tests also make patches with it)
  xdelta3
  # the Vulkan renderer: loader and headers, Mesa's CPU device (lavapipe) for tests, the shader compiler
  libvulkan-dev mesa-vulkan-drivers glslang-tools
  # libraries
  libtoml11-dev libfmt-dev libsdl2-dev libstb-dev libxxhash-dev libwebp-dev
  # tests: JSON of the diagnostics
  nlohmann-json3-dev
  # disc images: the CHD codecs, and ISO 9660 test discs
  zlib1g-dev liblzma-dev libzstd-dev libflac-dev genisoimage
  # guest MIPS code: the built-in BIOS and guest test programs
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  # the built-in BIOS's kanji glyphs (public-domain 16-dot font, converted at build time)
  xfonts-shinonome
  # the launcher's look: Dear ImGui (SDL2 and OpenGL3 backends), its fonts, and the subsetter that
  # cuts the Japanese face at build time
  libimgui-dev fonts-lato fonts-noto-cjk fonts-noto-core python3 python3-fonttools
  # colour emoji and the flag sheet drawn from it at build time (HarfBuzz shapes, FreeType draws)
  fonts-noto-color-emoji libharfbuzz-dev libfreetype-dev
  # the desktop portal's file chooser through GIO, and a private session bus for its tests
  libglib2.0-dev dbus
  # netplay over the internet: ICE agents (libnice on GLib), and the TURN server relay tests start
  libnice-dev coturn
  # netplay between two computers: test hosts in network namespaces (iproute2), their links'
  # delay (vde2's vde_switch and wirefilter) and loss (nftables)
  iproute2 vde2 nftables
  # the lobby tests' loopback lobby server (WebSocket and plain HTTP)
  libwebsockets-dev
  # the lobby account's HTTP requests, and TLS for "wss://" lobbies (tests make their certificate
  # with the openssl tool)
  libcurl4-openssl-dev libssl-dev openssl
  # the toolchain pack: its archives (libarchive) and its download (curl)
  libarchive-dev curl
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    echo "setup: missing packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
