#!/usr/bin/env bash
# Sets up a Debian 12 machine for Nalu, builds it, and then runs it, its tests
# or its benchmarks:
#   ./nalu.sh run     install what is missing, build, start the program
#   ./nalu.sh test    install what is missing, build, run every test (CTest)
#   ./nalu.sh bench   install what is missing, build, run the benchmarks
#   ./nalu.sh package install what is missing, build, make nalu_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")"

mode="${1:-run}"
build_dir="${NALU_BUILD_DIR:-build}"

packages=(cmake ninja-build g++ pkg-config qt6-translations-l10n libheif-dev qt6-image-formats-plugins
          qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libsqlite3-dev libzip-dev libssl-dev libdeflate-dev
          fonts-dejavu-core fonts-noto-color-emoji libqrencode-dev)
case "$mode" in
  test) packages+=(xvfb xauth poppler-utils zbar-tools unzip python3
                  dpkg-dev file lintian appstream desktop-file-utils) ;;
  package) packages+=(dpkg-dev file) ;;
  bench) packages+=(libturbojpeg0-dev imagemagick) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

bench_flag=OFF
[ "$mode" = bench ] && bench_flag=ON
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALU_BUILD_BENCH="$bench_flag" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

case "$mode" in
  run)
    exec "$build_dir/nalu"
    ;;
  test)
    # Tests are headless and never touch the real home folder.
    export QT_QPA_PLATFORM=offscreen
    HOME="$(mktemp -d)"
    export HOME
    ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
    ;;
  bench)
    "$build_dir/bench/nalu_bench" "${@:2}"
    ;;
  package)
    # Dependencies come from the executable (dpkg-shlibdeps) plus the ones
    # named in packaging/CMakeLists.txt.
    cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/package"
    ls "$build_dir"/package/nalu_*_amd64.deb
    ;;
  *)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
