# ejabberd 23.01 on loopback: legacy jabber:iq:auth (which needs passwords kept
# in plain form), in-band registration without the per-address time limit, and
# an accept-component listener; or, for --stock-security, the package's own
# security settings (STARTTLS required, SASL only, passwords kept as SCRAM
# hashes, no registration) with the start's certificate, and the package's
# direct-TLS listener (XEP-0368, port 5223 as packaged) on a port of its own.  The Erlang
# distribution listens on loopback without epmd, so ejabberdctl reaches the
# node and nothing else is started.  Sourced by tests/servers/server.

server_login_methods="password digest"
server_stock_login_methods="sasl"
server_logout_pause=0
server_packages=(ejabberd)
server_user=ejabberd
server_program=/usr/sbin/ejabberdctl
server_extra_ports=(dist_port direct_tls_port)

server_configure() {
  write_config legacy
}

server_configure_stock() {
  write_config stock
}

# The configuration for MODE, legacy or stock.  The stock settings are those of
# /etc/ejabberd/ejabberd.yml as packaged that decide about client security;
# its traffic shapers and other services are left out.
write_config() {
  local mode=$1
  mkdir -p "$dir/spool" "$dir/logs"
  cat >"$dir/ejabberdctl.cfg" <<CFG
ERLANG_NODE=corvane@localhost
ERL_DIST_PORT=$dist_port
INET_DIST_INTERFACE=127.0.0.1
CFG
  cat >"$dir/inetrc" <<CFG
{lookup,["file","native"]}.
{host,{127,0,0,1}, ["localhost"]}.
CFG
  {
    cat <<YML
hosts:
  - localhost
loglevel: info
YML
    case $mode in
      legacy) cat <<YML
auth_method: internal
auth_password_format: plain
default_db: mnesia
registration_timeout: infinity
YML
        ;;
      stock) cat <<YML
certfiles:
  - "$dir/certs/localhost.pem"
define_macro:
  'TLS_CIPHERS': "HIGH:!aNULL:!eNULL:!3DES:@STRENGTH"
  'TLS_OPTIONS':
    - "no_sslv3"
    - "no_tlsv1"
    - "no_tlsv1_1"
    - "cipher_server_preference"
    - "no_compression"
c2s_ciphers: 'TLS_CIPHERS'
c2s_protocol_options: 'TLS_OPTIONS'
disable_sasl_mechanisms:
  - "digest-md5"
  - "X-OAUTH2"
auth_method: internal
auth_password_format: scram
default_db: mnesia
YML
        ;;
    esac
    cat <<YML
listen:
  -
    port: $client_port
    ip: "127.0.0.1"
    module: ejabberd_c2s
YML
    case $mode in
      legacy) echo "    starttls_required: false" ;;
      stock) printf '%s\n' "    max_stanza_size: 262144" "    starttls_required: true" \
        "    protocol_options: 'TLS_OPTIONS'" ;;
    esac
    if [ "$mode" = stock ]; then
      cat <<YML
  -
    port: $direct_tls_port
    ip: "127.0.0.1"
    module: ejabberd_c2s
    max_stanza_size: 262144
    tls: true
    protocol_options: 'TLS_OPTIONS'
YML
    fi
    if [ -n "$component_name" ]; then
      cat <<YML
  -
    port: $component_port
    ip: "127.0.0.1"
    module: ejabberd_service
    hosts:
      $(yaml_quote "$component_name"):
        password: $(yaml_quote "$component_secret")
YML
    fi
    case $mode in
      legacy) cat <<YML
access_rules:
  register:
    allow: all
modules:
  mod_legacy_auth: {}
  mod_register:
    access: register
    ip_access: all
YML
        ;;
      # The packaged configuration answers pings; here the server also
      # pings every client idle for two seconds, as mod_ping does with
      # send_pings, so that the tests see a ping from the server.
      stock) cat <<YML
modules:
  mod_ping:
    send_pings: true
    ping_interval: 2
  mod_stream_mgmt:
    resend_on_timeout: if_offline
YML
        ;;
    esac
    cat <<YML
  mod_roster: {}
  mod_disco: {}
  mod_version: {}
YML
  } >"$dir/ejabberd.yml"
}

yaml_quote() {
  local s=${1//\'/\'\'}
  printf "'%s'" "$s"
}

ejabberdctl() {
  as_server_user env HOME="$dir" /usr/sbin/ejabberdctl --config-dir "$dir" --spool "$dir/spool" \
    --logs "$dir/logs" "$@"
}

server_add_user() {
  ejabberdctl register "$1" localhost "$2" >>"$dir/setup.log" 2>&1
}

# ejabberdctl stays in front of the Erlang VM and the VM writes its own
# process id; both are waited for when the server stops.
server_launch() {
  launch ejabberdctl "$dir/ejabberd.out" env HOME="$dir" EJABBERD_PID_PATH="$dir/ejabberd.pid" \
    /usr/sbin/ejabberdctl --config-dir "$dir" --spool "$dir/spool" --logs "$dir/logs" foreground
}

server_started() {
  [ -s "$dir/ejabberd.pid" ] || return 1
  record_pid beam "$(cat "$dir/ejabberd.pid")"
}
