#!/usr/bin/env bash
# Runs a command inside the test environment: a private HOME and runtime folder, Xvfb, a window
# manager and compositor, a session bus, an unlocked gnome-keyring and PulseAudio with a virtual
# microphone ("vmic"). Everything started here is stopped when the command ends.
#   scripts/with-test-env.sh CMD [ARGS...]
set -euo pipefail

# Already inside the environment (a test that wraps itself, run by a suite that is wrapped).
if [ -n "${TALVORA_TEST_ENV_INNER:-}" ]; then exec "$@"; fi

if [ -z "${TALVORA_TEST_ENV_PHASE:-}" ]; then
  root=$(mktemp -d /tmp/talvora-env.XXXXXX)
  chmod 700 "$root"
  mkdir -p "$root/home" "$root/runtime" "$root/data"
  chmod 700 "$root/home" "$root/runtime"
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$root"
  }
  trap cleanup EXIT

  # Xvfb picks a free display number itself: choosing one here and starting it after raced
  # with test environments started at the same moment.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -noreset -nolisten tcp 3>"$root/display" \
    >"$root/xvfb.log" 2>&1 &
  pids+=($!)
  # A loaded machine can take many seconds to start it: wait while it lives, a minute at most.
  xvfb=$!
  for _ in $(seq 1200); do
    [ -s "$root/display" ] || ! kill -0 "$xvfb" 2>/dev/null && break
    sleep 0.05
  done
  display=":$(head -n 1 "$root/display" 2>/dev/null)"
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; }

  export DISPLAY=$display
  export HOME=$root/home
  export XDG_RUNTIME_DIR=$root/runtime
  export XDG_DATA_HOME=$root/data
  export XDG_CONFIG_HOME=$root/home/.config
  export XDG_CACHE_HOME=$root/home/.cache
  export GDK_BACKEND=x11
  export NO_AT_BRIDGE=1
  export GGML_NO_BACKTRACE=1
  # ggml's worker threads otherwise spin while parallel tests load every core.
  export OMP_WAIT_POLICY=passive
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  export TALVORA_TEST_ENV_ROOT=$root
  export TALVORA_TEST_ENV_PHASE=services
  unset DBUS_SESSION_BUS_ADDRESS
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the session bus.
root=$TALVORA_TEST_ENV_ROOT
pids=()
cleanup_inner() {
  pactl exit >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup_inner EXIT

openbox >"$root/openbox.log" 2>&1 &
pids+=($!)
xcompmgr >"$root/xcompmgr.log" 2>&1 &
pids+=($!)

# gnome-keyring daemonizes itself; it ends with the session bus.
echo -n talvora-test | gnome-keyring-daemon --unlock --components=secrets >"$root/keyring.env" 2>/dev/null || true
eval "$(sed 's/^/export /' "$root/keyring.env")" 2>/dev/null || true

cat >"$root/vmic.pa" <<'PA'
load-module module-null-sink sink_name=vsink
load-module module-remap-source master=vsink.monitor source_name=vmic
set-default-source vmic
set-default-sink vsink
load-module module-native-protocol-unix
PA
pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$root/vmic.pa" \
  >"$root/pulse.log" 2>&1 &
pids+=($!)
pulse=$!
for _ in $(seq 1200); do
  pactl info >/dev/null 2>&1 || ! kill -0 "$pulse" 2>/dev/null && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$root/pulse.log" >&2; exit 1; }
# The null sink only keeps time while something plays into it.
pacat --playback --device=vsink --latency-msec=20 /dev/zero >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ "$(timeout 1 parec -d vmic 2>/dev/null | head -c 256 | wc -c)" -ge 256 ] && break
  sleep 0.1
done

unset TALVORA_TEST_ENV_PHASE
export TALVORA_TEST_ENV_INNER=1
status=0
"$@" || status=$?
exit $status
