# The steps that tools/run and tools/desktop-demo share; sourced from the
# repository's root, not run. Messages begin with demo_name, the caller's name.

# Shown of a build that failed.
demo_build_log_lines=40
# The reference service's start, in polls of a tenth of a second.
demo_service_start_polls=100
demo_poll=0.1

# Builds release targets, the compiler's output in LOG; on failure shows its end.
#   build_release LOG TARGET...
build_release() {
  local log=$1
  shift
  cmake --preset release >/dev/null
  mkdir -p "$(dirname "$log")"
  if ! cmake --build --preset release --parallel "$(nproc)" --target "$@" >"$log" 2>&1; then
    tail -"$demo_build_log_lines" "$log"
    echo "$demo_name: the build failed ($log)" >&2
    return 1
  fi
}

# Starts the reference service in DIR with SCENARIO, its log in DIR.log, and
# returns once it listens. Sets refservice to its process id.
start_reference_service() {
  local dir=$1 scenario=$2
  python3 tools/reference_service --dir "$dir" --scenario "$scenario" --log >"$dir.log" 2>&1 &
  refservice=$!
  for _ in $(seq 1 "$demo_service_start_polls"); do
    [ -f "$dir/ready" ] && return 0
    sleep "$demo_poll"
  done
  echo "$demo_name: the reference service did not start" >&2
  cat "$dir.log" >&2
  return 1
}

# Prints the lines that the log file LOG got since the last call.
shown_log_lines=0
show_new_log_lines() {
  local log=$1 total
  [ -f "$log" ] || return 0
  total=$(wc -l <"$log")
  if [ "$total" -gt "$shown_log_lines" ]; then
    tail -n +"$((shown_log_lines + 1))" "$log" | head -n "$((total - shown_log_lines))" | tr -d '\r'
    shown_log_lines=$total
  fi
}
