#!/bin/sh
# Runs a program in a user and network namespace of its own: loopback up, ping sockets allowed
# for its root, and 10.77.0.0/16 routed into the loopback device, where no host owns those
# addresses, so requests to them vanish without an answer or an error. The program finds the
# silent range in TUNEMARK_SILENT_NET. Where the kernel refuses the namespace, the program runs
# as it is, without that variable, and its silent cases say so and skip.
#   silentnet.sh <program> [arguments...]
set -u
if unshare -rn true 2>/dev/null; then
    exec unshare -rn sh -c '
        ip link set lo up &&
        ip route add 10.77.0.0/16 dev lo &&
        echo "0 0" >/proc/sys/net/ipv4/ping_group_range &&
        TUNEMARK_SILENT_NET=10.77 exec "$@"' silentnet "$@"
fi
echo "silentnet: the kernel refused a user and network namespace (unshare -rn)" >&2
exec "$@"
