#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only the loopback interface (up), so
# that a test which tries any address but 127.0.0.1 / ::1 fails instead of reaching out. Root uses
# a plain network namespace; anyone else a user namespace with it (unshare -rn). Where namespaces
# are not permitted (some containers), the command runs as it is, after a clear notice.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if [ "$(id -u)" -eq 0 ]; then
  flags=(-n)
else
  flags=(-r -n)
fi
if ! command -v ip >/dev/null; then
  echo "loopback-only: 'ip' (iproute2) is missing; install it (scripts/install-deps.sh)." >&2
  exit 1
fi
if unshare "${flags[@]}" true 2>/dev/null; then
  exec unshare "${flags[@]}" bash -c 'ip link set lo up && exec "$@"' loopback-only "$@"
fi
echo "loopback-only: network namespaces are not permitted here (unshare ${flags[*]} failed);" \
  "running without the loopback-only proof." >&2
exec "$@"
