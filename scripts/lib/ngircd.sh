# Sourced by the scripts that need a local chat server.
#   start_ngircd FOLDER ADDRESS PORT LOG
# writes a loopback-only ngircd configuration into FOLDER and starts ngircd in the foreground
# (so it ends with the calling script's cleanup); its pid is left in $ngircd_pid, empty when
# ngircd is not installed. ngircd started as root runs as "nobody", who must read the file.
start_ngircd() {
    local folder=$1 address=$2 port=$3 log=$4
    local binary
    binary=$(command -v ngircd || echo /usr/sbin/ngircd)
    ngircd_pid=""
    chmod 755 "$folder"
    printf '%s\n' \
        '[Global]' \
        'Name = chat.tunemark.local' \
        'Info = Tunemark local chat' \
        'AdminInfo1 = local' 'AdminInfo2 = local' 'AdminEMail = local@localhost' \
        "Listen = $address" \
        "Ports = $port" \
        'MotdPhrase = Tunemark local chat' \
        'PidFile =' \
        '[Options]' \
        'DNS = no' 'Ident = no' 'PAM = no' >"$folder/ngircd.conf"
    chmod 644 "$folder/ngircd.conf"
    if [ ! -x "$binary" ]; then
        echo "ngircd not found: the chat will keep trying to connect" >&2
        return 0
    fi
    "$binary" --nodaemon --config "$folder/ngircd.conf" >"$log" 2>&1 &
    ngircd_pid=$!
}
