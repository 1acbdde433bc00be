#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks for one purpose; does
# nothing when all of it is present. Run as root (or with sudo available)
# on Debian 12.
#   install-deps.sh demo   the library and the render tool, for the demo
#   install-deps.sh test   everything every suite needs (the default)
#   install-deps.sh chroot what scripts/test-source-chroot.sh needs
# apt's whole output goes to a log (its name is printed first); the
# terminal gets a line at each tenth of the download and of the install.
# On a fresh machine `test` installs a few thousand packages, some 2.5 GB
# of downloads: expect it to take a quarter of an hour or more, most of it
# the download (with the downloads in apt's cache, 920 packages took 2 min
# on the development machine).
set -euo pipefail
profile=${1:-test}

# The demo: compiler, build tools and FFmpeg's development libraries.
demo_packages=(
  cmake ninja-build g++ pkg-config
  libavformat-dev libavcodec-dev libavfilter-dev libswresample-dev libswscale-dev libavutil-dev
)

# Every suite: the tests, the benchmark, the sanitizer and fuzz runs, the
# Windows builds under Wine, the arm64 build under qemu, the packages and
# the WebAssembly build under node and Chromium.
test_packages=(
  "${demo_packages[@]}"
  file binutils
  googletest libgtest-dev libbenchmark-dev
  ffmpeg
  locales
  clang libclang-rt-14-dev llvm valgrind strace
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 wine32:i386 python3-pefile
  g++-aarch64-linux-gnu qemu-user
  # the 32-bit x86 build, whose programs run natively under the i386 loader;
  # valgrind needs the i386 loader's symbols to run an i386 program; the
  # i386 packages pre-depend on sse2-support
  g++-i686-linux-gnu libc6-dbg:i386 sse2-support:i386
  # the cross-built packages: dpkg-shlibdeps takes their dependencies from
  # the target's C and C++ runtimes (the rest of each target's build
  # dependencies is installed below, from debian/control)
  libc6:arm64 libstdc++6:arm64 libc6:i386 libstdc++6:i386
  dpkg-dev fakeroot build-essential debhelper lintian zip unzip
  # the source package's tarball, its tests as a sponsor runs them, and
  # hardening-check
  git autopkgtest devscripts
  # the render tool's robustness suite: its mutations in Python
  python3
  # the Python extension: built with Debian's setuptools, tested with pytest
  # over NumPy, PyAV and Pillow, packaged through dh-python's pybuild
  python3-dev python3-numpy python3-pytest python3-setuptools python3-av python3-pil
  dh-python pybuild-plugin-pyproject
  # the frei0r plugin and its hosts: melt, GStreamer (frei0r, PNG, appsrc and
  # controller), frei0r's own mixers for the benchmark
  frei0r-plugins-dev frei0r-plugins melt
  # the MLT module: MLT's framework to build it against
  libmlt-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  # FFmpeg's decoders under GStreamer (avdec_h265): a second decoder of
  # --smart's H.265 files
  gstreamer1.0-libav
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # the OBS Studio transition and its headless tests: libobs under Xvfb with
  # Mesa's software renderer, and Debian's obs-studio for the slide
  # transition the benchmark measures against
  obs-studio libobs-dev xvfb xauth libgl1-mesa-dri libegl-mesa0
  # the WebAssembly build and its browser tests: emscripten (offline, with
  # its prebuilt cache), wabt's wasm-objdump for the f64 check, Chromium
  # driven by puppeteer-core from npm (npm itself below)
  emscripten wabt chromium
)

# The source package's build in a clean chroot, as a sponsor makes it.
chroot_packages=(mmdebstrap dpkg-dev git xz-utils)

case $profile in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  chroot) packages=("${chroot_packages[@]}") ;;
  *) echo "usage: $0 [demo|test|chroot]" >&2; exit 2 ;;
esac

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt_get_progress WHAT APT-GET-ARGUMENTS...: apt-get's output into a log,
# and a line for each tenth of its download and of its install, from apt's
# status lines (APT::Status-Fd), so that a long install is seen to move.
apt_get_progress() {
  local what=$1 log
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
  echo "$what: apt-get's output in $log"
  local start=$SECONDS
  if ! sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 \
      -o APT::Status-Fd=3 "$@" 3>&1 >"$log" 2>&1 | {
        declare -A tenth=([dlstatus]=0 [pmstatus]=0)
        while IFS=: read -r kind _ percent message; do
          [ -n "${tenth[$kind]+set}" ] && [[ $percent =~ ^[0-9] ]] || continue
          step=$(( ${percent%%.*} / 10 ))
          if [ "$step" -gt "${tenth[$kind]}" ]; then
            tenth[$kind]=$step
            printf '  [%d s] %s %d%%: %s\n' $((SECONDS - start)) \
              "$([ "$kind" = dlstatus ] && echo downloaded || echo installed)" $((step * 10)) "$message"
          fi
        done
      }; then
    tail -n 20 "$log" >&2
    echo "$what: apt-get failed; the last 20 lines of $log are above" >&2
    return 1
  fi
  echo "$what: done in $((SECONDS - start)) s"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# npm for the WebAssembly package's tests: Debian's, unless node and npm
# came from elsewhere (a node of another source conflicts with Debian's npm).
if [ "$profile" = test ] && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  for arch in i386 arm64; do
    if [[ " ${missing[*]} " == *:$arch\ * ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      sudo_if_needed dpkg --add-architecture "$arch"
    fi
  done
  # Other installs may hold apt's lock for a while.
  apt_get=(apt-get -o DPkg::Lock::Timeout=900)
  sudo_if_needed "${apt_get[@]}" update -qq
  apt_get_progress "the missing packages and what they need" \
    install -y --no-install-recommends "${missing[@]}"
fi

# The cross-built packages' build dependencies for each target, as
# debian/control names them; the suites of a cross build run apart from it
# (nocheck), so their dependencies are the build machine's own. Not the OBS
# module's (pkg.lorvantessima.noobs): it is built on amd64 alone, and
# libobs-dev is not Multi-Arch: same, so that another architecture's would
# replace this machine's. Nor the MLT module's (pkg.lorvantessima.nomlt):
# another architecture's MLT would bring a second MLT for a module that is
# tested only under this machine's melt. Nor the Python module's
# (pkg.lorvantessima.nopython): it is built for this machine's Python alone.
if [ "$profile" = test ]; then
  repo=$(cd "$(dirname "$0")/.." && pwd)
  for arch in arm64 i386; do
    if ! apt-get -s -o Debug::NoLocking=1 build-dep -a "$arch" -P nocheck,pkg.lorvantessima.noobs,pkg.lorvantessima.nomlt,pkg.lorvantessima.nopython "$repo" 2>/dev/null \
      | grep -q '^0 upgraded, 0 newly installed'; then
      apt_get_progress "the build dependencies of the $arch packages" \
        build-dep -y --no-install-recommends -a "$arch" -P nocheck,pkg.lorvantessima.noobs,pkg.lorvantessima.nomlt,pkg.lorvantessima.nopython "$repo"
    fi
  done
fi

# A comma-decimal locale, for the test that the parameter texts ignore it.
if [ "$profile" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_if_needed sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | sudo_if_needed tee -a /etc/locale.gen >/dev/null
  sudo_if_needed locale-gen >/dev/null
fi
