# Shared helpers of the benchmarks that serve files on loopback and compare
# our programs with public tools in alternating rounds (sourced, not run).

# A free TCP port on 127.0.0.1.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Nanoseconds since the epoch.
now() { date +%s%N; }

# stamp_line TEXT STAMP: copies standard input to standard output and writes
# now into STAMP when a line holding TEXT first passes (the moment a program
# shows it is running, rather than the moment it ends).
stamp_line() {
  local text=$1 stamp=$2 line seen=0
  while IFS= read -r line; do
    if [ $seen -eq 0 ] && [[ $line == *"$text"* ]]; then
      now >"$stamp"
      seen=1
    fi
    printf '%s\n' "$line"
  done
}

# The median of the numbers on standard input, one a line (the mean of the
# two middle ones for an even count).
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# The nginx program (the Debian package nginx).
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
nginx_pid=""

# nginx_start URL ARGUMENTS...: starts nginx with the arguments given (its
# own prefix, configuration and pid file; the configuration says "daemon
# off;" so that it stays this shell's child), never the system's service,
# and waits until URL answers (at most 5 s). Sets nginx_pid.
nginx_start() {
  local url=$1
  shift
  "$nginx_bin" "$@" &
  nginx_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "$url" && break; sleep 0.05; done
}

# nginx_static_conf DIR LISTEN ROOT [LINES]: writes DIR/nginx.conf, a private
# nginx's configuration (in the foreground, its pid, log and temporary
# folders in DIR) serving the files of ROOT on LISTEN (address:port), with
# LINES (location blocks, limit_rate, ...) inside its server block.
nginx_static_conf() {
  mkdir -p "$1"
  cat >"$1/nginx.conf" <<EOF
daemon off;
master_process off;
pid $1/nginx.pid;
error_log $1/error.log;
events { worker_connections 64; }
http {
  types { application/json json; application/zip zip; }
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  client_body_temp_path $1/body;
  proxy_temp_path $1/proxy;
  fastcgi_temp_path $1/fastcgi;
  uwsgi_temp_path $1/uwsgi;
  scgi_temp_path $1/scgi;
  server {
    listen $2;
    root $3;
${4:-}
  }
}
EOF
}

# Stops the nginx nginx_start started, if any, and waits for it.
nginx_stop() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}

# alternate ROUNDS FILE COMMAND [FILE COMMAND]...: empties every FILE, then
# runs ROUNDS rounds in which each COMMAND (a function or program and its
# arguments, one string split at spaces) runs once, in the order given; what
# a command prints (its time) is appended to its FILE. A failing command
# ends the benchmark (set -e).
alternate() {
  local rounds=$1 i j words
  shift
  local sides=("$@")
  for ((j = 0; j < ${#sides[@]}; j += 2)); do : >"${sides[j]}"; done
  for ((i = 0; i < rounds; i++)); do
    for ((j = 0; j < ${#sides[@]}; j += 2)); do
      read -ra words <<<"${sides[j + 1]}"
      "${words[@]}" >>"${sides[j]}"
    done
  done
}
