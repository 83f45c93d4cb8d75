# Prosody 0.12 on loopback: the legacy jabber:iq:auth login, in-band
# registration, and an accept-component listener; or, for --stock-security, the
# package's own security settings (STARTTLS required, SASL only, hashed
# passwords, registration closed) with the start's certificate.  Sourced by
# tests/servers/server.

# Its legacy login takes only the plain password.
server_login_methods="password"
server_stock_login_methods="sasl"
server_logout_pause=0
server_packages=(prosody)
server_user=prosody
server_program=/usr/bin/prosody

server_configure() {
  write_config legacy_settings
}

server_configure_stock() {
  write_config stock_settings
}

legacy_settings() {
  cat <<LUA
modules_enabled = { "roster", "saslauth", "legacyauth", "register", "disco", "version", "posix" }
modules_disabled = { "s2s", "tls", "offline" }
-- The legacy login sends the password in the clear and there is no TLS here.
c2s_require_encryption = false
allow_unencrypted_plain_auth = true
allow_registration = true
-- Hashed storage still takes the legacy plain-password login; with plain
-- storage 0.12 fails on a login for an unknown account and never answers it.
authentication = "internal_hashed"
LUA
}

# What /etc/prosody/prosody.cfg.lua as packaged decides about security, spelled
# out where it only relies on Prosody's defaults.
stock_settings() {
  cat <<LUA
modules_enabled = { "roster", "saslauth", "tls", "register", "disco", "version", "posix", "smacks" }
modules_disabled = { "s2s", "offline" }
c2s_require_encryption = true
allow_unencrypted_plain_auth = false
allow_registration = false
authentication = "internal_hashed"
ssl = { certificate = "$dir/certs/localhost.crt"; key = "$dir/certs/localhost.key" }
LUA
}

# The configuration around the settings the function named SETTINGS writes.
write_config() {
  local settings=$1
  mkdir -p "$dir/data" "$dir/certs"
  {
    cat <<LUA
pidfile = "$dir/prosody.pid"
data_path = "$dir/data"
certificates = "$dir/certs"
daemonize = false
log = { info = "$dir/prosody.log" }
interfaces = { "127.0.0.1" }
local_interfaces = { "127.0.0.1" }
c2s_ports = { $client_port }
c2s_direct_tls_ports = {}
legacy_ssl_ports = {}
component_ports = { $component_port }
component_interfaces = { "127.0.0.1" }
LUA
    $settings
    echo 'storage = "internal"'
    echo 'VirtualHost "localhost"'
    if [ -n "$component_name" ]; then
      echo "Component \"$(lua_escape "$component_name")\""
      echo "  component_secret = \"$(lua_escape "$component_secret")\""
    fi
  } >"$dir/prosody.cfg.lua"
}

lua_escape() {
  local s=${1//\\/\\\\}
  printf '%s' "${s//\"/\\\"}"
}

server_add_user() {
  as_server_user prosodyctl --config "$dir/prosody.cfg.lua" register "$1" localhost "$2" \
    >>"$dir/setup.log" 2>&1
}

server_launch() {
  launch prosody "$dir/prosody.out" /usr/bin/prosody --config "$dir/prosody.cfg.lua" -F
}
