# Installs the Debian packages named, when any is missing. As root it runs
# apt-get; otherwise it prints the line to run and stops.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

# What building and running need.
# cairo draws the virtual printer's PDF pages and its font, found through
# fontconfig (DejaVu Sans Mono is the fixed-pitch face it finds); libsixel draws
# the graphics screen in terminals that show sixel pictures.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
                libcairo2-dev fonts-dejavu-core libsixel-dev)
# What the web page's build needs: Debian's emscripten (3.1.6) with CMake and Ninja.
WEB_PACKAGES=(cmake ninja-build emscripten)
# What ./scripts/package builds and checks the Debian package with: CPack's DEB
# generator (in cmake) with dpkg-shlibdeps, lintian, and the desktop entry's and
# the metainfo's validators.
PACKAGE_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream)
# What the multi-host recipe and its test use: GNU parallel over ssh, with rsync
# to carry the files, and ssh servers of the test's own.
MANY_HOSTS_PACKAGES=(parallel rsync openssh-client openssh-server python3)
# What the tests need besides: clang with libFuzzer, clang-format for the sources' layout, netpbm to read our pictures back,
# poppler's pdftoppm to render the virtual printer's PDF pages, man-db and groff to
# format the manual pages, tmux for the terminal's picture, a sixel xterm on a
# virtual X display (xwd takes its screenshot; xfonts-base has the core font
# 10x20 that the README's xterm picture is drawn with), and the web page's
# build and a browser to drive it in; the Debian package's tools, and the
# multi-host recipe's.
TEST_PACKAGES=(clang clang-format libclang-rt-14-dev netpbm poppler-utils man-db groff-base tmux xterm xvfb x11-apps xfonts-base
               "${WEB_PACKAGES[@]}" chromium "${PACKAGE_PACKAGES[@]}" "${MANY_HOSTS_PACKAGES[@]}")
# What ./scripts/bench compares with and measures by.
BENCH_PACKAGES=(netpbm graphicsmagick time strace tmux)

# PCBOX_JOBS caps the build and test jobs (default: every core).
jobs_for_build() {
  local n
  n=${PCBOX_JOBS:-$(nproc 2>/dev/null || echo 2)}
  case $n in '' | *[!0-9]* | 0) n=$(nproc 2>/dev/null || echo 2) ;; esac
  echo "$n"
}
