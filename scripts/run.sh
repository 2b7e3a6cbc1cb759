#!/usr/bin/env bash
# Builds the tree, lays a sample site and serves it: a local sample archive (one user, a few
# folders holding documents of each kind, described in its sample.json), a web tree with the logon page and the icons, the gateway with its vekweb.ini
# declaring the archive local, the gateway's locale under /opt/varnel/www/locale, and a
# lighttpd configuration on 127.0.0.1. Then runs lighttpd in the foreground.
#
#   scripts/run.sh [--port N] [--build DIR] [--setup-only TOP]
#
# --port N        the port (default: a free one)
# --build DIR     a build tree that holds vekweb and vekarchive already: nothing is built
# --setup-only TOP  lays the site in TOP (which must not exist) and prints the lighttpd
#                 command instead of running it
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=
build=
top=
setup_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --setup-only) top=$2; setup_only=1; shift 2 ;;
    *) echo "usage: scripts/run.sh [--port N] [--build DIR] [--setup-only TOP]" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  build=build/run
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEK_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
build=$(cd "$build" && pwd)
if [ -z "$top" ]; then top=$(mktemp -d "${TMPDIR:-/tmp}/vekweb-run.XXXXXX"); rmdir "$top"; fi
if [ -z "$port" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
user=reader
password=Vk-2026a  # the archive takes passwords of up to 8 characters

mkdir -m 700 "$top"
top=$(cd "$top" && pwd)
"$build/tools/vekarchive/vekarchive" "$top/archive" "$user" "$password" >/dev/null
mkdir -m 700 "$top/cache" "$top/keys" "$top/cgi-bin"
mkdir -m 755 "$top/htdocs"
python3 -c 'import secrets; print(secrets.token_hex(32))' >"$top/keys/cookie.key"
chmod 600 "$top/keys/cookie.key"
python3 "$root/tools/vekarchive/icons.py" "$top/htdocs/images"
cp "$build/www/vekweb" "$top/cgi-bin/vekweb"
cat >"$top/cgi-bin/vekweb.ini" <<INI
[configuration]
Codepage=819
Language=ENU
CacheDir=$top/cache
ImageDir=/images/

[security]
CookieKeyFile=$top/keys/cookie.key

[@SRV@_archive]
PROTOCOL=1
DIRECTORY=$top/archive
INI
cat >"$top/htdocs/index.html" <<'HTML'
<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Varnel archive: log on</title></head>
<body>
<h1>Varnel archive</h1>
<form method="post" action="/cgi-bin/vekweb">
<input type="hidden" name="_a" value="l">
<input type="hidden" name="_s" value="archive">
<p><label>User <input type="text" name="_u" autofocus></label></p>
<p><label>Password <input type="password" name="_p"></label></p>
<p><input type="submit" value="Log on"></p>
</form>
</body>
</html>
HTML
cat >"$top/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_cgi")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$top/htdocs"
server.errorlog = "$top/error.log"
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html; charset=utf-8", ".gif" => "image/gif")
alias.url = ("/cgi-bin/" => "$top/cgi-bin/")
cgi.assign = ("/vekweb" => "")
# Document ids in links carry the escaped byte 0x01 between their parts.
server.http-parseopts = ("url-ctrls-reject" => "disable")
CONF
# The gateway reads its catalogue and conversion tables from a fixed directory.
# A link there is another run's build tree: it is left alone rather than written through.
if [ -L /opt/varnel/www/locale ]; then
  echo "run.sh: /opt/varnel/www/locale is a link; remove it to install this build's locale" >&2
  exit 1
fi
mkdir -p /opt/varnel/www/locale
cp -r "$build/locale/." /opt/varnel/www/locale/

echo "address:  http://127.0.0.1:$port/"
echo "user:     $user"
echo "password: $password"
echo "site:     $top"
echo "sample:   $top/archive/sample.json"
if [ "$setup_only" = 1 ]; then
  echo "lighttpd -D -f $top/lighttpd.conf"
  exit 0
fi
exec lighttpd -D -f "$top/lighttpd.conf"
