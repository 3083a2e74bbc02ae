#!/usr/bin/env bash
# systemd_units_test.sh UNIT_DIR VLM_SERVER VLM_BACKEND: checks the configured service units with
# `systemd-analyze verify`, their programs pointed at the built ones. Skips (77) where systemd's
# analyzer is missing or cannot run here (containers without systemd).
set -euo pipefail
units=$1 server=$2 backend=$3
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for unit in vlm-server vlm-backend; do
  program=$server
  [ "$unit" = vlm-backend ] && program=$backend
  grep -q '^ExecStart=/[^ ]*/'"$unit"' ' "$units/$unit.service" || { echo "$unit: no ExecStart of $unit"; exit 1; }
  for key in DynamicUser=yes StateDirectory=$unit Restart=on-failure KillSignal=SIGTERM WantedBy=multi-user.target; do
    grep -qx "$key" "$units/$unit.service" || { echo "$unit.service lacks $key"; exit 1; }
  done
  sed "s|^ExecStart=/[^ ]*/$unit |ExecStart=$program |" "$units/$unit.service" >"$work/$unit.service"
done

if ! systemd-analyze --version >/dev/null 2>&1; then echo "systemd-analyze does not run here: skipped"; exit 77; fi
if ! out=$(cd "$work" && systemd-analyze verify --man=no ./vlm-server.service ./vlm-backend.service 2>&1); then
  # Without a systemd to talk to, the analyzer fails before it reads the units.
  if grep -q "Failed to initialize manager\|Failed to connect\|System has not been booted" <<<"$out"; then
    echo "systemd-analyze cannot run here: skipped"; echo "$out"; exit 77
  fi
  echo "$out"; exit 1
fi
# verify also reports problems on stderr while succeeding; any line about our units is a fault.
if grep "vlm-" <<<"$out"; then exit 1; fi
echo "units verified"
