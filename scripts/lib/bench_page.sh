# The page of figures, docs/benchmarks.md, written from what one run of
# ./scripts/bench printed (`./scripts/bench --write docs/benchmarks.md`), so
# that a figure in the docs changes by running the benchmarks, never by hand.

# write_bench_page ROWS PAGE: ROWS holds bench's output as printed, a "== "
# line opening each benchmark; PAGE gets the fixed text around those rows,
# with the processor, the date and the settings of the run.
write_bench_page() {
  local rows=$1 page=$2 processor cores when commit
  processor=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
  [ -n "$processor" ] || processor=$(uname -m)
  local flags
  flags=$(grep -m 1 '^flags' /proc/cpuinfo 2>/dev/null || true)
  case " $flags " in *" avx512vbmi "*) processor+=", AVX-512 VBMI" ;; *" avx2 "*) processor+=", AVX2, no AVX-512 VBMI" ;; esac
  cores=$(nproc 2>/dev/null || echo "?")
  when=$(date -u '+%Y-%m-%d %H:%M UTC')
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "not a git tree")
  {
    cat <<'EOF'
# Benchmarks

Every figure on this page is what `./scripts/bench` printed in one run; the page is written by

    ./scripts/bench --write docs/benchmarks.md

and a figure changes only by running that again. Other pages of the guide quote no figures of
their own: they point here.

`./scripts/bench` builds the release tree, installs what it compares with when it is missing
(netpbm, GraphicsMagick, GNU time, strace, tmux; GNU parallel, rsync and OpenSSH for the many-hosts rows) and runs each benchmark against its peer in
the same run: A and B in turn after a warm-up of each, `RUNS` times (default 5), each figure the
median of its runs, wall and CPU (user + system) seconds from bash's own clock, the peak memory
from GNU time. `ONLY=NAME` runs one benchmark (the names are in the script's head). The
machine may be shared with other work: trust the ratios more than the seconds. The benchmarks
are never part of `./scripts/test`.

The benchmarks that time one part alone sit beside what they time and print their own figures:
`build/common/pcx_decode_bench busy|noisy|plain` (the PCX decoder, with every step this processor
runs), `pcxprint/bench/bench.sh BUILD_DIR` (pcxprint against a netpbm chain),
`bench/run_vellora_menu_bench.sh` (vellora's menu against GraphicsMagick's `gm montage`, per kind of
picture, and vellora's peak memory against the picture's height),
`platform/host/printer/bench/bench.sh BUILD_DIR` (the virtual printer and the printer targets),
and, configured with `-DPCBOX_BENCHMARKS=ON`, `terminal_pictures_bench` (a frame of the terminal's
pictures) and `pcservices_bench` (the service layer's calls).

EOF
    printf '## The run\n\n'
    printf -- '- processor: %s (%s cores)\n' "$processor" "$cores"
    printf -- '- date: %s\n' "$when"
    printf -- '- commit: %s\n' "$commit"
    printf -- '- settings: RUNS=%s%s%s\n' "${RUNS:-5}" "${ONLY:+, ONLY=$ONLY}" "${ART_FILES:+, ART_FILES=$ART_FILES}"
    # Each benchmark's heading, then its rows as printed.
    awk '
      /^== / { if (open) print "```"; sub(/^== /, ""); printf "\n### %s\n\n```\n", $0; open = 1; next }
      open && NF { print }
      END { if (open) print "```" }' "$rows"
  } >"$page.new"
  mv "$page.new" "$page"
  echo "bench: wrote $page"
}
