# jabberd2 2.7 on loopback: router, session manager and client connector, with
# plain-text passwords in sqlite so both legacy login methods work, in-band
# registration, and the router's shared secret open to any component name.
# Sourced by tests/servers/server.

# It sometimes kills a stream opened right after a logout, so a new login
# waits a second.
server_login_methods="password digest"
server_logout_pause=1
server_packages=(jabberd2 sqlite3)
server_user=jabber
server_program=/usr/sbin/jabberd2-router

jabberd2_modules() {
  dirname "$(dpkg -L jabberd2 | grep '/authreg_sqlite\.so$' | head -n1)"
}

# Only the tables the configured modules use.
jabberd2_schema() {
  cat <<'SQL'
CREATE TABLE "authreg" ("username" TEXT NOT NULL, "realm" TEXT NOT NULL, "password" TEXT);
CREATE TABLE "active" ("collection-owner" TEXT NOT NULL, "object-sequence" INTEGER PRIMARY KEY,
  "time" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE "logout" ("collection-owner" TEXT NOT NULL, "object-sequence" INTEGER PRIMARY KEY,
  "time" INTEGER NOT NULL DEFAULT 0);
CREATE TABLE "roster-items" ("collection-owner" TEXT NOT NULL, "object-sequence" INTEGER PRIMARY KEY,
  "jid" TEXT NOT NULL, "name" TEXT, "to" BOOLEAN NOT NULL, "from" BOOLEAN NOT NULL,
  "ask" INTEGER NOT NULL);
CREATE TABLE "queue" ("collection-owner" TEXT NOT NULL, "object-sequence" INTEGER PRIMARY KEY,
  "xml" TEXT NOT NULL);
CREATE TABLE "roster-groups" ("collection-owner" TEXT NOT NULL, "object-sequence" INTEGER PRIMARY KEY,
  "jid" TEXT NOT NULL, "group" TEXT NOT NULL);
SQL
}

xml_escape() {
  local s=${1//&/&amp;}
  s=${s//</&lt;}
  s=${s//>/&gt;}
  s=${s//\'/&apos;}
  printf '%s' "${s//\"/&quot;}"
}

sql_quote() {
  printf "'%s'" "${1//\'/\'\'}"
}

# The opening of the session manager's and the connector's configuration:
# the element NAME, the id the component takes on the router, its process id
# file, log, and the link to the router.
jabberd2_component_head() {
  cat <<XML
<$1>
  <id>$2</id>
  <pidfile>$dir/$1.pid</pidfile>
  <log type='file'><file>$dir/$1.log</file></log>
  <router>
    <ip>127.0.0.1</ip>
    <port>$component_port</port>
    <user>jabberd</user>
    <pass>$router_password</pass>
    <retry><init>3</init><lost>3</lost><sleep>2</sleep></retry>
  </router>
XML
}

server_configure() {
  local modules
  modules=$(jabberd2_modules)
  [ -f "$modules/authreg_sqlite.so" ] || fail "jabberd2's modules are not installed"
  # The router always needs a secret; without a component it is one nobody knows.
  local secret=${component_secret:-$(random_text)}
  router_password=$(random_text)
  rm -f "$dir/jabberd2.db"
  jabberd2_schema | sqlite3 "$dir/jabberd2.db" || fail "cannot create jabberd2's database"

  cat >"$dir/router-users.xml" <<XML
<users><user><name>jabberd</name><secret>$router_password</secret></user></users>
XML
  cat >"$dir/router.xml" <<XML
<router>
  <id>router</id>
  <pidfile>$dir/router.pid</pidfile>
  <log type='file'><file>$dir/router.log</file></log>
  <local>
    <ip>127.0.0.1</ip>
    <port>$component_port</port>
    <users>$dir/router-users.xml</users>
    <secret>$(xml_escape "$secret")</secret>
  </local>
  <check><interval>60</interval><keepalive>0</keepalive></check>
  <io><max_fds>1024</max_fds><limits><bytes>0</bytes><connects>0</connects></limits>
    <access><order>allow,deny</order></access></io>
  <aliases/>
  <aci><acl type='all'><user>jabberd</user></acl></aci>
</router>
XML
  cat >"$dir/sm.xml" <<XML
$(jabberd2_component_head sm localhost)
  <local><id>localhost</id></local>
  <storage>
    <path>$modules</path>
    <driver>sqlite</driver>
    <sqlite><dbname>$dir/jabberd2.db</dbname><busy-timeout>2000</busy-timeout></sqlite>
  </storage>
  <modules>
    <path>$modules</path>
    <chain id='sess-start'/>
    <chain id='sess-end'><module>iq-last</module></chain>
    <chain id='in-sess'>
      <module>validate</module><module>roster</module><module>iq-ping</module>
      <module>disco</module><module>offline</module><module>presence</module><module>deliver</module>
    </chain>
    <chain id='out-sess'/>
    <chain id='in-router'><module>session</module><module>validate</module><module>presence</module></chain>
    <chain id='out-router'/>
    <chain id='pkt-sm'>
      <module>iq-last</module><module>iq-ping</module><module>iq-time</module>
      <module>iq-version</module><module>disco</module><module>presence</module>
    </chain>
    <!-- offline hands subscription requests to the contact, also an online one -->
    <chain id='pkt-user'>
      <module>roster</module><module>presence</module><module>disco</module>
      <module>deliver</module><module>offline</module><module>iq-last</module>
    </chain>
    <chain id='pkt-router'><module>session</module><module>disco</module></chain>
    <chain id='user-load'><module>active</module><module>roster</module></chain>
    <chain id='user-unload'/>
    <chain id='user-create'><module>active</module></chain>
    <chain id='user-delete'>
      <module>active</module><module>offline</module><module>roster</module><module>iq-last</module>
    </chain>
    <chain id='disco-extend'><module>iq-version</module></chain>
  </modules>
  <discovery>
    <identity><category>server</category><type>im</type><name>Jabber IM server</name></identity>
  </discovery>
  <!-- Accounts are written straight into the database, so the session
       manager creates its side of a user on first login. -->
  <user><auto-create/></user>
</sm>
XML
  cat >"$dir/c2s.xml" <<XML
$(jabberd2_component_head c2s c2s)
  <local>
    <id register-enable='true'>localhost</id>
    <ip>127.0.0.1</ip>
    <port>$client_port</port>
  </local>
  <io>
    <max_fds>1024</max_fds>
    <limits><bytes>0</bytes><stanzas>0</stanzas><connects>0</connects><stanzasize>65535</stanzasize></limits>
    <access><order>allow,deny</order></access>
    <check><interval>0</interval><idle>0</idle><keepalive>0</keepalive></check>
  </io>
  <authreg>
    <path>$modules</path>
    <module>sqlite</module>
    <mechanisms>
      <traditional><plain/><digest/></traditional>
      <sasl><plain/></sasl>
    </mechanisms>
    <sqlite>
      <dbname>$dir/jabberd2.db</dbname>
      <busy-timeout>2000</busy-timeout>
      <password_type><plaintext/></password_type>
    </sqlite>
  </authreg>
</c2s>
XML
}

server_add_user() {
  as_server_user sqlite3 "$dir/jabberd2.db" \
    "INSERT INTO authreg (username, realm, password) VALUES ($(sql_quote "$1"), 'localhost', $(sql_quote "$2"));" \
    >>"$dir/setup.log" 2>&1
}

# The router comes first: the other two connect to it and give up after a few tries.
server_launch() {
  launch router "$dir/router.out" /usr/sbin/jabberd2-router -c "$dir/router.xml"
  wait_for_port "$component_port" router || return 1
  launch sm "$dir/sm.out" /usr/sbin/jabberd2-sm -c "$dir/sm.xml"
  launch c2s "$dir/c2s.out" /usr/sbin/jabberd2-c2s -c "$dir/c2s.xml"
}
