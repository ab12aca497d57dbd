# The delaying proxy of bench/migrate's network runs (sourced, not run): a loopback TCP proxy
# in front of the private server that holds every chunk of bytes for a fixed time each way, as a
# network between the client and the servers would. The caller sets `root`, `build`, `work`,
# `server` and the server's environment (start_server) first.
# shellcheck shell=bash

proxy_delay_us=${VESSORA_BENCH_PROXY_DELAY_US:-500}

# start_delay_proxy: the proxy in front of the server, on a port the kernel picks (proxy_port,
# proxy_host for database strings); stopped with the server when the script ends.
start_delay_proxy() {
    local program port_file="$work/proxy.port"
    program=$(built vessora-bench-delay-proxy)
    rm -f "$port_file"
    "$program" "$FB_TEST_PORT" "$proxy_delay_us" "$port_file" &
    proxy_pid=$!
    # shellcheck disable=SC2016 # expanded when the script ends
    on_exit 'kill "$proxy_pid" 2> /dev/null'
    for _ in $(seq 1 100); do
        [ -s "$port_file" ] && break
        sleep 0.05
    done
    [ -s "$port_file" ] || die "the delaying proxy did not start"
    proxy_port=$(cat "$port_file")
    proxy_host="127.0.0.1/$proxy_port"
    say "delaying proxy: 127.0.0.1:$proxy_port to the server's port $FB_TEST_PORT, $proxy_delay_us µs each way"
}

# proxy_profile DIR ORIGIN DESTINATION: both connection files of a working folder, through the
# proxy.
proxy_profile() {
    profile "$@"
    sed -i "s/^Port=.*/Port=$proxy_port/" "$1/Connection_Origem.conf" "$1/Connection_Destino.conf"
}

# g_net_proxy: G_net through the proxy, both gbak processes on this side of it.
g_net_proxy() {
    gbak -b "$proxy_host:$origin" stdout | gbak -rep stdin "$proxy_host:$dest"
}
