#!/usr/bin/env bash
# scripts/many-hosts across two hosts: two ssh servers of the test's own on
# 127.0.0.1 (their own host keys, ports and configuration, one authorized key,
# run as the current user), each with the commands installed in a prefix of
# its own and on the PATH of its logins. The recipe converts 200 ART pictures
# and prints a folder of PCX pictures into PDFs across both; every result is
# compared with the same command run here, file by file. The servers end with
# the test, however it ends. Prints files a second on one host and on two.
#
#   tests/many_hosts_test.sh [BUILD_DIR]      (BUILD_DIR: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
recipe="$root/scripts/many-hosts"
for tool in parallel rsync ssh ssh-keygen /usr/sbin/sshd; do
  command -v "$tool" >/dev/null || { echo "many-hosts test: $tool is missing (apt-get install parallel rsync openssh-client openssh-server)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pcbox-many-hosts.XXXXXX")
server_pids=() made_privsep=""
cleanup() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$made_privsep" ] || rmdir "$made_privsep" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failed=0
fail() {
  echo "many-hosts test: $*" >&2
  failed=1
}

# The commands, installed on each host as cmake --install lays them out.
for host in a b; do
  cmake --install "$build" --prefix "$work/$host/prefix" >/dev/null
done

# sshd run by root needs its privilege separation directory (the system's
# service makes it when it starts); one made here goes again at the end.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
  made_privsep=/run/sshd
fi
user=$(id -un)
ssh-keygen -q -t ed25519 -N '' -C many-hosts-test -f "$work/id_ed25519"
cp "$work/id_ed25519.pub" "$work/authorized_keys"
: >"$work/known_hosts"
{
  echo "# The two hosts of the test; nothing of ~/.ssh is read."
} >"$work/ssh_config"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
for host in a b; do
  dir="$work/$host"
  mkdir -p "$dir/home"
  ssh-keygen -q -t ed25519 -N '' -C "host-$host" -f "$dir/host_key"
  port=$(free_port)
  # The login's PATH has the host's commands; its HOME is the host's own, so
  # parallel's job directories (~/.parallel/tmp) stay in the test's directory.
  cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AllowUsers $user
AllowTcpForwarding no
X11Forwarding no
PrintMotd no
SetEnv PATH=$dir/prefix/bin:/usr/bin:/bin HOME=$dir/home
EOF
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
  server_pids+=($!)
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")" >>"$work/known_hosts"
  cat >>"$work/ssh_config" <<EOF
Host host-$host
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $work/id_ed25519
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
  ControlMaster no
EOF
done
for host in a b; do
  deadline=$((SECONDS + 20))
  until grep -q 'Server listening' "$work/$host/sshd.log"; do
    [ $SECONDS -lt $deadline ] || { cat "$work/$host/sshd.log" >&2; echo "many-hosts test: sshd of host $host did not start" >&2; exit 1; }
    sleep 0.1
  done
done
export PARALLEL_SSH="ssh -F $work/ssh_config" HOME="$work/home"
mkdir -p "$HOME"
for host in a b; do
  got=$($PARALLEL_SSH "host-$host" 'command -v orvanix') || { cat "$work/$host/sshd.log" >&2; exit 1; }
  [ "$got" = "$work/$host/prefix/bin/orvanix" ] || fail "host $host runs $got as orvanix"
done

# 200 ART pictures: the sample's rows turned by a different number of bytes
# each, under 8.3 names and a few others (lower case, long, with a blank).
art="$work/art"
mkdir "$art"
sample="$root/samples/PIC.ART"
size=$(stat -c %s "$sample")
head -c 8 "$sample" >"$work/art-header"
tail -c +9 "$sample" >"$work/art-rows"
for i in $(seq 1 200); do
  case $i in
    1) name="lower.art" ;;
    2) name="A long name.ART" ;;
    *) name=$(printf 'P%03d.ART' "$i") ;;
  esac
  cut=$(((i * 97) % (size - 8) + 1))
  cat "$work/art-header" <(tail -c +"$cut" "$work/art-rows") <(head -c $((cut - 1)) "$work/art-rows") >"$art/$name"
done
# The PCX samples (one plane and four, the damaged one too), under names of their own.
pcx="$work/pcx"
mkdir "$pcx"
for f in "$root"/samples/*.PCX "$root"/samples/PAINT/*.PCX; do
  cp "$f" "$pcx/$(basename "$f")"
done
cp "$root/samples/LINES.PCX" "$pcx/lines2.pcx"

# The same pictures, each run here with the same command, as the reference.
reference() {
  local kind=$1 src=$2 out=$3 f base
  mkdir -p "$out" "$work/ref-run"
  for f in "$src"/*; do
    base=$(basename "$f")
    rm -rf "$work/ref-run"/*
    case $kind in
      convert)
        cp "$f" "$work/ref-run/IN.ART"
        (cd "$work/ref-run" && printf 'IN\n' | PCBOX_OPTIONS="--display headless" "$build/app/orvanix" >/dev/null 2>&1)
        ext=${base##*.}; [[ $ext == *[a-z]* ]] && new=img || new=IMG
        mv "$work/ref-run/IN.IMG" "$out/${base%.*}.$new" ;;
      print)
        cp "$f" "$work/ref-run/IN.PCX"
        # A picture that pcxprint cannot print whole gives no result.
        (cd "$work/ref-run" && printf '\\IN\nN\nP\n' |
          PCBOX_OPTIONS="--display headless --lpt1 pdf:IN.PDF" "$build/app/pcxprint" 0 0 >/dev/null 2>&1) || continue
        ext=${base##*.}; [[ $ext == *[a-z]* ]] && new=pdf || new=PDF
        mv "$work/ref-run/IN.PDF" "$out/${base%.*}.$new" ;;
    esac
  done
}
# A PDF holds the time it was made; everything else must be the same.
same() {
  case $1 in
    *.pdf | *.PDF) cmp -s <(grep -av '^ */CreationDate' "$1") <(grep -av '^ */CreationDate' "$2") ;;
    *) cmp -s "$1" "$2" ;;
  esac
}
compare() {
  local want=$1 got=$2 what=$3 f
  diff <(cd "$want" && ls) <(cd "$got" && ls) >"$work/names.diff" || fail "$what: other results (- here, + across the hosts):
$(cat "$work/names.diff")"
  for f in "$want"/*; do
    [ ! -f "$got/$(basename "$f")" ] || same "$f" "$got/$(basename "$f")" || fail "$what: $(basename "$f") differs from the run here"
  done
}
reference convert "$art" "$work/ref-img"
reference print "$pcx" "$work/ref-pdf"

# time_run OUT ARGS...: the recipe, timed; prints its seconds.
time_run() {
  local out=$1 start end
  shift
  start=$(date +%s.%N)
  "$recipe" "$@" >"$out.log" 2>&1 || { cat "$out.log" >&2; fail "the recipe failed: $*"; }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}
one=$(time_run "$work/one" -j 3 -S host-a --workdir "$work/job-{#}" convert "$art" "$work/img-one")
two=$(time_run "$work/two" -j 3 -S host-a -S host-b --workdir "$work/job-{#}" --joblog "$work/joblog" convert "$art" "$work/img-two")
compare "$work/ref-img" "$work/img-one" "convert on one host"
compare "$work/ref-img" "$work/img-two" "convert on two hosts"
for host in a b; do
  grep -q "host-$host" "$work/joblog" || fail "no job ran on host $host"
done
# DAMAGED.PCX ends short: its failure is told with its name, and counted.
if "$recipe" -j 2 -S host-a,host-b --workdir "$work/job-{#}" print "$pcx" "$work/pdf" >"$work/print.log" 2>&1; then
  fail "print across the hosts succeeded with DAMAGED.PCX among the pictures"
else
  status=$?
  [ "$status" -eq 1 ] || fail "print across the hosts ended with $status, not 1 (one picture failed): $(cat "$work/print.log")"
fi
grep -q '^many-hosts: DAMAGED.PCX: pcxprint ended with status 100 on ' "$work/print.log" \
  || fail "no line names DAMAGED.PCX's failure: $(cat "$work/print.log")"
compare "$work/ref-pdf" "$work/pdf" "print on two hosts"
# What the hosts were sent, and what they made, is gone from them.
left=$(cd "$work" && ls -d job-* .pcbox-many-hosts-* 2>/dev/null | head -5 || true)
[ -z "$left" ] || fail "left on the hosts: $left"

[ "$failed" -eq 0 ] || exit 1
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }
echo "many-hosts test: 200 ART pictures: $(rate 200 "$one") files a second on one host (${one}s), $(rate 200 "$two") on two (${two}s)"
