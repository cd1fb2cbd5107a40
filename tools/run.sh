#!/usr/bin/env bash
# `make run`: the local service (with a demo workspace and the dev mailbox) serving the built
# interface, plus the desktop app when there is a display. Ctrl-C stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

PORT=${ZELTO_PORT:-8787}
DATA=${ZELTO_DATA_DIR:-$PWD/build/run-data}
SERVICE=build/bin/zelto-service
SHELL_APP=build/bin/zelto-chat

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ ! -x "$SERVICE" ]; then
  # No local service yet: serve the built interface on its own.
  echo "serving the interface at http://127.0.0.1:$PORT (no local service built)"
  exec npx vite preview --host 127.0.0.1 --port "$PORT" --strictPort
fi

mkdir -p "$DATA"
"$SERVICE" --listen "127.0.0.1:$PORT" --data "$DATA" --web dist --dev --seed demo &
pids+=($!)

if [ -x "$SHELL_APP" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${CI:-}" != true ]; then
  "$SHELL_APP" &
  pids+=($!)
  echo "desktop app started; the service is at http://127.0.0.1:$PORT"
else
  echo "browser mode: open http://127.0.0.1:$PORT (sign in with a demo member; codes at /api/v1/dev/mailbox?email=…)"
fi
wait -n "${pids[@]}"
