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
          fonts-dejavu-core fonts-noto-color-emoji libqrencode-dev
          libgpgme-dev gnupg gpg-agent libsecret-1-dev)
case "$mode" in
  test) packages+=(xvfb xauth poppler-utils zbar-tools unzip libreoffice-calc-nogui python3
                  dpkg-dev file lintian appstream desktop-file-utils clang-format git libturbojpeg0-dev
                  dbus-daemon gnome-keyring) ;;
  package) packages+=(dpkg-dev file) ;;
  bench) packages+=(libturbojpeg0-dev imagemagick unzip) ;;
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

# Each mode builds only what it needs: run the program (and the manual it
# opens), package what the package holds, test the program and its tests (and
# compile the benchmarks, so that a change that breaks them is seen; they are
# run only by bench), bench the benchmarks. With the environment variable CI
# set, warnings are errors (CMakeLists.txt).
bench_flag=OFF
tests_flag=ON
targets=()
case "$mode" in
  run) targets=(nalu) ;;
  package) tests_flag=OFF ;;
  test) bench_flag=ON ;;
  bench) bench_flag=ON; targets=(nalu_bench) ;;
esac
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALU_BUILD_BENCH="$bench_flag" \
  -DNALU_BUILD_TESTS="$tests_flag" >/dev/null
target_args=()
[ "${#targets[@]}" -gt 0 ] && target_args=(--target "${targets[@]}")
# A first build takes minutes on a small machine: say roughly how many, so that
# the wait is not taken for a hang (about 3 s per compile step on one core,
# measured on a fresh 2-core machine).
if [ ! -x "$build_dir/nalu" ]; then
  steps="$(ninja -C "$build_dir" -t commands "${targets[@]:-all}" 2>/dev/null | wc -l || true)"
  minutes=$(( (${steps:-0} * 3 / $(nproc) + 59) / 60 ))
  echo "First build: $steps steps on $(nproc) cores, roughly $minutes min."
fi
cmake --build "$build_dir" -j"$(nproc)" "${target_args[@]}"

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
