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

# Releases published into build/updates (manifest.json, packages, signatures) are what the desktop
# app finds when it checks for an update.
UPDATES=${ZELTO_UPDATES_DIR:-$PWD/build/updates}
mkdir -p "$DATA" "$UPDATES"
# Local development may point push subscriptions at a push endpoint on this machine.
"$SERVICE" --listen "127.0.0.1:$PORT" --data "$DATA" --web dist --dev --seed demo --updates "$UPDATES" \
  --push-allow-loopback &
pids+=($!)

if [ -x "$SHELL_APP" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${CI:-}" != true ]; then
  # The app runs from an install folder of its own, as an installed copy would, so that it can
  # update itself in place.
  tools/package.sh --program "$SHELL_APP" --out build/run-app --folder-only --allow-dev-key >/dev/null
  build/run-app/zelto-chat/zelto-chat &
  pids+=($!)
  echo "desktop app started; the service is at http://127.0.0.1:$PORT"
else
  echo "browser mode: open http://127.0.0.1:$PORT (sign in with a demo member; codes at /api/v1/dev/mailbox?email=…)"
fi
wait -n "${pids[@]}"
