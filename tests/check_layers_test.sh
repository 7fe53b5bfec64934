#!/usr/bin/env bash
# scripts/check-layers: the tree as it is passes; a tree with a wrong include
# planted in each rule's way fails and names the offending file and line.
set -euo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers"
"$check" "$source_dir" >/dev/null

tree=$(mktemp -d "${TMPDIR:-/tmp}/layers-test.XXXXXX")
trap 'rm -rf "$tree"' EXIT
failed=0
# FILE INCLUDE: a tree holding only that file must be refused, naming FILE:1.
while read -r file include; do
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  echo "#include \"$include\"" >"$tree/$file"
  if out=$("$check" "$tree"); then
    echo "not refused: $file including $include"
    failed=1
  elif ! grep -q "^$file:1: " <<<"$out"; then
    echo "refused without naming $file:1: $out"
    failed=1
  fi
done <<'CASES'
vellora/menu_screen.cpp platform/video/video.h
tambrix/capture.cpp platform/host/session.h
pcxprint/rows.cpp app/launcher.h
orvanix/convert.cpp vellora/vellora.h
shell/shell.cpp platform/dos/dos.h
toolkit/toolkit.cpp pcxprint/rows.h
common/pcx.cpp platform/machine/machine.h
common/pcservices.cpp app/programs.h
platform/host/session.cpp vellora/vellora.h
platform/host/session.cpp app/launcher.h
platform/dos/devices.cpp toolkit/toolkit.h
platform/machine/machine.cpp platform/dos/dos.h
platform/machine/machine.cpp platform/bios/bios.h
platform/machine/machine.cpp platform/video/video.h
platform/machine/machine.cpp platform/host/session.h
platform/dos/devices.cpp platform/host/session.h
platform/video/ega.cpp platform/host/session.h
platform/bios/bios.cpp platform/host/printer/printer.h
platform/pc.cpp platform/host/session.h
platform/pc.h platform/host/run_engine.h
platform/bios/bios.cpp platform/video/video_bios.h
platform/text/cp437.cpp platform/video/font_8x14.h
platform/text/cp437.h platform/machine/machine.h
CASES
# What is allowed stays allowed: the host on the PC's parts, every layer on the codec.
while read -r file include; do
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  echo "#include \"$include\"" >"$tree/$file"
  "$check" "$tree" >/dev/null || { echo "refused: $file including $include"; failed=1; }
done <<'CASES'
platform/host/session.cpp platform/dos/dos.h
platform/host/run_engine.cpp platform/machine/machine.h
platform/dos/host_drive.cpp platform/text/cp437.h
platform/machine/keyboard.cpp platform/text/cp437.h
platform/text/cp437.cpp common/cpu.h
vellora/menu_screen.cpp toolkit/toolkit.h
CASES
# Tests may drive whole machines: not checked.
rm -rf "${tree:?}"/*
mkdir -p "$tree/vellora/tests"
echo '#include "platform/host/session.h"' >"$tree/vellora/tests/menu_test.cpp"
"$check" "$tree" >/dev/null || { echo "a test's include was refused"; failed=1; }
exit $failed
