# ejabberd 23.01 on loopback: legacy jabber:iq:auth (which needs passwords kept
# in plain form), in-band registration without the per-address time limit, and
# an accept-component listener.  The Erlang distribution listens on loopback
# without epmd, so ejabberdctl reaches the node and nothing else is started.
# Sourced by tests/servers/server.

server_login_methods="password digest"
server_logout_pause=0
server_packages=(ejabberd)
server_user=ejabberd
server_program=/usr/sbin/ejabberdctl
server_extra_ports=(dist_port)

server_configure() {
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
auth_method: internal
auth_password_format: plain
default_db: mnesia
registration_timeout: infinity
listen:
  -
    port: $client_port
    ip: "127.0.0.1"
    module: ejabberd_c2s
    starttls_required: false
YML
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
    cat <<YML
access_rules:
  register:
    allow: all
modules:
  mod_legacy_auth: {}
  mod_register:
    access: register
    ip_access: all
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
