#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only the ones that are missing, so a second run
# is quick and touches nothing. `install-deps.sh device` installs only what the device itself needs.
set -euo pipefail

# What the device needs: the compiler and build tools, and the libraries the two extensions and
# tandrel-device link.
packages=(
  build-essential cmake pkg-config ninja-build python3
  libicu-dev rapidjson-dev libsimdjson-dev nlohmann-json3-dev libplist-dev
  libpng-dev libspng-dev liblodepng-dev libturbojpeg0-dev zlib1g-dev libdeflate-dev
  libisal-dev  # ISA-L's igzip, one of the payload's band deflaters
  libjpeg62-turbo-dev  # libjpeg's scanline API: capture decodes a JPEG a band at a time
  libpsl-dev publicsuffix
  libboost1.74-dev  # the device's server (Boost.Beast on Asio, header-only)
  libpango1.0-dev libcairo2-dev fonts-inter fonts-dejavu-core
)
# What only the tests, benchmarks and fuzzers need.
if [ "${1:-all}" != device ]; then
  packages+=(
    libcpp-httplib-dev  # the HTTP client of the server's tests and benchmark
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev llvm-14  # sanitizer and fuzz builds, symbolized reports
    chromium nodejs  # the browser tests of the device's page (tests/e2e)
  )
  # Some Node.js builds carry npm themselves; Debian's comes as its own package.
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing ${#missing[@]} Debian packages (a few minutes on a fresh machine): ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
