#!/usr/bin/env bash
# The Debian package as a user gets it: scripts/package builds it (lintian
# reports no error), its control fields and file list are the expected ones,
# its dependencies cover every library the binaries load, and unpacked into a
# scratch root each command runs from there: --version, one orvanix
# conversion, its manual page. The desktop entry and the metainfo validate,
# the icons are the ones packaging/make-icons makes now, and `cmake --install`
# lays out the same files.
#
#   tests/package_test.sh [BUILD_DIR]      (BUILD_DIR: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" 2>/dev/null && pwd) || build="$root/build"
work=$(mktemp -d "${TMPDIR:-/tmp}/pcbox-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "package test: $*" >&2
  failed=1
}

"$root/scripts/package" --build "$build" >"$work/package.out" 2>&1 || { cat "$work/package.out" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/pcbox_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "package test: scripts/package made no $deb" >&2; exit 1; }

# Control fields: FIELD VALUE (a field's whole value).
while read -r field value; do
  got=$(dpkg-deb -f "$deb" "$field")
  [ "$got" = "$value" ] || fail "$field is '$got', not '$value'"
done <<FIELDS
Package pcbox
Version $version
Architecture $arch
Maintainer pcbox developers <dev@pcbox.example>
Section graphics
Priority optional
Recommends libsdl2-2.0-0, libsixel1
FIELDS
[ "$(dpkg-deb -f "$deb" Description | sed -n 1p)" = "DOS picture utilities and the virtual PC they run on" ] \
  || fail "the description's first line is $(dpkg-deb -f "$deb" Description | sed -n 1p)"

# The files, with their owners and modes; directories aside.
commands="pcbox vellora tambrix pcxprint orvanix"
{
  for c in $commands; do echo "-rwxr-xr-x root/root ./usr/bin/$c"; done
  for c in $commands; do echo "-rw-r--r-- root/root ./usr/share/man/man1/$c.1.gz"; done
  echo "-rw-r--r-- root/root ./usr/share/applications/pcbox.desktop"
  for s in 48 64 128 256; do echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${s}x$s/apps/pcbox.png"; done
  echo "-rw-r--r-- root/root ./usr/share/metainfo/example.pcbox.pcbox.metainfo.xml"
  echo "-rw-r--r-- root/root ./usr/share/doc/pcbox/copyright"
  echo "-rw-r--r-- root/root ./usr/share/doc/pcbox/changelog.gz"
} | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/listed"
diff "$work/expected" "$work/listed" >"$work/list.diff" || fail "file list differs (- expected, + in the package):
$(cat "$work/list.diff")"

# Each library a binary needs comes from a package that Depends names; each
# it loads itself when first needed (dlopen: its name is in the binary, but no
# NEEDED entry) from one that Depends or Recommends names.
# (dpkg knows a library by the path its package gave, with /usr or without.)
owner_of() {
  local p
  for p in "$1" "$(realpath "$1")" "${1#/usr}" "/usr$1"; do
    # (Each reader takes the whole of its input: under pipefail a writer cut off early fails the line.)
    dpkg -S "$p" 2>/dev/null | awk -F: 'NR == 1 { print $1 }' | grep . && return 0
  done
  return 0
}
# Where ldconfig has a library; awk reads all of it (a reader that stops
# early can end ldconfig with SIGPIPE, which pipefail makes a failure).
library_path() { ldconfig -p | awk -v lib="$1" '$1 == lib && !found { print $NF; found = 1 }'; }
dpkg -x "$deb" "$work/root"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
names() { [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]; }
loaded=" "
for c in $commands; do
  needed=$(objdump -p "$work/root/usr/bin/$c" | awk '$1 == "NEEDED" { print $2 }')
  for lib in $needed; do
    path=$(library_path "$lib")
    [ -n "$path" ] || { fail "$c needs $lib, which this machine lacks"; continue; }
    owner=$(owner_of "$path")
    names "$depends" "$owner" || fail "$c needs $lib of $owner, which Depends ($depends) does not name"
  done
  for lib in $(grep -aoE 'lib[A-Za-z0-9_+.-]*\.so\.[0-9]+' "$work/root/usr/bin/$c" | sort -u); do
    loaded+="$lib "
    grep -qxF "$lib" <<<"$needed" && continue
    path=$(library_path "$lib")
    [ -n "$path" ] || { fail "$c loads $lib, which this machine lacks"; continue; }
    owner=$(owner_of "$path")
    names "$depends" "$owner" || names "$recommends" "$owner" \
      || fail "$c loads $lib of $owner, which neither Depends ($depends) nor Recommends ($recommends) names"
  done
done
# The printer's cairo and the dumps' libpng must be dependencies, not only recommended.
for lib in libcairo.so.2 libpng16.so.16; do
  [[ "$loaded" == *" $lib "* ]] || fail "no command names $lib: the check above has lost it"
  names "$depends" "$(owner_of "$(library_path "$lib")")" || fail "Depends ($depends) does not name the package of $lib"
done

# From the scratch root: each command's version is the project's, each page shows.
bin="$work/root/usr/bin"
for c in $commands; do
  got=$("$bin/$c" --version 2>&1) || fail "$c --version failed: $got"
  [ "$got" = "$c $version" ] || fail "$c --version says '$got', not '$c $version'"
  page="$work/root/usr/share/man/man1/$c.1.gz"
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err") || fail "man -l $c.1.gz failed"
  [ ! -s "$work/man.err" ] || fail "man -l $c.1.gz warns: $(cat "$work/man.err")"
  grep -q "^NAME" <<<"$shown" || fail "man -l $c.1.gz shows no NAME section"
done
mkdir "$work/convert"
cp "$root/samples/PIC.ART" "$work/convert/"
(cd "$work/convert" && echo PIC | "$bin/orvanix" >"$work/orvanix.out" 2>&1) || fail "orvanix from the package failed: $(cat "$work/orvanix.out")"
mkdir "$work/reference"
cp "$root/samples/PIC.ART" "$work/reference/"
(cd "$work/reference" && echo PIC | "$build/app/orvanix" >/dev/null 2>&1)
cmp -s "$work/convert/PIC.IMG" "$work/reference/PIC.IMG" || fail "the package's orvanix wrote another PIC.IMG than the build's"

# The desktop entry starts a command of the package, by the icon's name.
share="$work/root/usr/share"
desktop-file-validate "$share/applications/pcbox.desktop" >"$work/validate" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate")"
appstreamcli validate --no-net "$share/metainfo/example.pcbox.pcbox.metainfo.xml" >"$work/validate" 2>&1 \
  || fail "appstreamcli validate: $(cat "$work/validate")"
while IFS= read -r line; do
  [ -x "$bin/$(set -- ${line#Exec=}; echo "$1")" ] || fail "the desktop entry runs a command the package lacks: $line"
done < <(grep '^Exec=' "$share/applications/pcbox.desktop")
grep -qx 'Exec=pcbox --display window' "$share/applications/pcbox.desktop" || fail "the desktop entry does not ask for the window"
grep -qx 'Icon=pcbox' "$share/applications/pcbox.desktop" || fail "the desktop entry names another icon"
grep -q '<launchable type="desktop-id">pcbox.desktop</launchable>' "$share/metainfo/example.pcbox.pcbox.metainfo.xml" \
  || fail "the metainfo launches another desktop entry"
grep -q "<release version=\"$version\"" "$share/metainfo/example.pcbox.pcbox.metainfo.xml" || fail "the metainfo's release is not $version"

# The icons are what vellora's menu gives now.
"$root/packaging/make-icons" --build "$build" "$work/icons"
for s in 48 64 128 256; do
  cmp -s <(pngtopnm "$work/icons/pcbox-$s.png") <(pngtopnm "$root/packaging/icons/pcbox-$s.png") \
    || fail "packaging/icons/pcbox-$s.png is not what packaging/make-icons makes now (run it)"
done

# cmake --install lays out the same files under its prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sed 's|^\./|./usr/|' | sort) >"$work/installed"
awk '{ print $3 }' "$work/expected" | sort >"$work/expected-paths"
diff "$work/expected-paths" "$work/installed" >"$work/install.diff" || fail "cmake --install differs from the package (- package, + install):
$(cat "$work/install.diff")"
for c in $commands; do
  cmp -s "$work/prefix/share/man/man1/$c.1.gz" "$work/root/usr/share/man/man1/$c.1.gz" || fail "cmake --install gives another $c.1.gz"
done

[ "$failed" -eq 0 ] || exit 1
echo "package test: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $depends; Recommends: $recommends"
