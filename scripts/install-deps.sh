#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: does nothing when every package is already installed.
set -euo pipefail

PACKAGES=(
  # build and run
  g++ cmake make pkg-config ninja-build
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins libqcustomplot-dev fonts-dejavu-core
  libgeos-dev libproj-dev proj-data libgdal-dev libxml2-dev libcgal-dev
  libboost-graph-dev libeigen3-dev libicu-dev
  # independent readers, oracles and screenshots used by the tests
  python3 python3-ezdxf gdal-bin proj-bin python3-scipy python3-matplotlib
  python3-networkx python3-shapely libxml2-utils xvfb xauth x11-utils imagemagick
  # benchmark peers and baselines: a native DXF writer, matplotlib's contour engine,
  # graph-tool's Dijkstra, GDAL's rasterizer and contour generator from Python
  libdxflib-dev python3-contourpy python3-graph-tool python3-gdal
  # the side bar's pictographs in screenshots (Windows has its own emoji font)
  fonts-noto-color-emoji
  # driving the program under Xvfb with the mouse (picking window screenshots)
  xdotool openbox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
