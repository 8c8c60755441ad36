# Shared helpers of the unpack benchmarks (sourced, not run).

# Wall time of one command in seconds (output discarded).
seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {m=(NR+1)/2; print (NR%2) ? a[m] : (a[m-0.5]+a[m+0.5])/2}'; }

# compare NAME ARG OURS THEIRS...: runs every command once to warm the page
# cache, then ROUNDS rounds in which each command runs once, in turn; prints
# the medians and the ratio of ours to each of theirs.
compare() {
  local name=$1 arg=$2 ours=$3
  shift 3
  local cmds=("$ours" "$@") i c
  declare -A times=()
  for c in "${cmds[@]}"; do "$c" "$arg" >/dev/null 2>&1 || true; done
  for ((i = 0; i < rounds; i++)); do
    for c in "${cmds[@]}"; do times[$c]+="$(seconds "$c" "$arg") "; done
  done
  local mo m
  mo=$(printf '%s\n' ${times[$ours]} | median)
  printf '%-26s ours %7.3f s\n' "$name" "$mo"
  for c in "$@"; do
    m=$(printf '%s\n' ${times[$c]} | median)
    printf '%-26s   vs %-12s %7.3f s  ratio %.3f\n' "" "$c" "$m" "$(echo "$mo / $m" | bc -l)"
  done
}

ours_unzip() { rm -rf dest; "$tool" unzip "$1" dest; }
unzip_q() { rm -rf dest; unzip -q -o "$1" -d dest; }
sevenzip_x() { rm -rf dest; 7zz x -y -bd -odest "$1"; }

# syscalls_per_entry ZIP ENTRIES: system calls of one unpack by ours and by
# unzip -q (strace -c -f), divided by the number of entries.
syscalls_per_entry() {
  local zip=$1 entries=$2 n
  for c in ours_unzip unzip_q; do
    rm -rf dest
    case $c in
      ours_unzip) strace -c -f -o strace.out "$tool" unzip "$zip" dest >/dev/null 2>&1 ;;
      unzip_q) strace -c -f -o strace.out unzip -q -o "$zip" -d dest >/dev/null 2>&1 ;;
    esac
    n=$(awk '$NF == "total" {print $(NF-2)}' strace.out)
    printf '%-26s %-12s %8d calls, %.1f per entry\n' "syscalls" "$c" "$n" \
      "$(echo "$n / $entries" | bc -l)"
    if [[ ${verbose:-0} == 1 ]]; then sort -k4 -n -r strace.out | head -12; fi
  done
}
