#!/usr/bin/env bash
# Builds the tree, lays a sample site and serves it: a sample archive (one user, a few
# folders holding documents of each kind, described in its sample.json), the serving program
# (vekserve) over it on a free port of 127.0.0.1, a web tree with the logon page and the icons,
# the gateway with its vekweb.ini, the gateway's locale under /opt/varnel/www/locale, and a
# lighttpd configuration on 127.0.0.1. Then runs lighttpd in the foreground; the serving
# program stops with it.
#
# vekweb.ini names two servers over the one archive: "archive" (the logon page's) reaches it
# through the serving program over TCP, "local" opens its directory in the gateway's own
# process. The wire's credentials are only ones'-complemented, so the serving program listens
# on the loopback address alone.
#
#   scripts/run.sh [--port N] [--build DIR] [--local | --served] [--setup-only TOP]
#
# --port N        the port (default: a free one)
# --build DIR     a build tree that holds vekweb, vekarchive and vekserve already: nothing
#                 is built
# --local         "archive" is the local road too, and no serving program runs
# --served        "archive" is the served road (the default, except with --setup-only)
# --setup-only TOP  lays the site in TOP (which must not exist) and prints the lighttpd
#                 command instead of running it; the local road unless --served. The serving
#                 program then runs in the background until that lighttpd (its pid file)
#                 stops or TOP is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=
build=
top=
setup_only=0
local_road=
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --local) local_road=1; shift ;;
    --served) local_road=0; shift ;;
    --setup-only) top=$2; setup_only=1; shift 2 ;;
    *) echo "usage: scripts/run.sh [--port N] [--build DIR] [--local | --served]" \
         "[--setup-only TOP]" >&2
       exit 2 ;;
  esac
done
# The served road's pages still differ from the local road's after a notes request and in
# the applet form; the laid site for the tests keeps the local road unless asked.
if [ -z "$local_road" ]; then local_road=$setup_only; fi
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
# The local archive keeps notes (and, once that is named, its stored objects) under the
# installation's [PATHS] VEK. A run of its own names the site's directory there when the
# installation names none, before the archive is made, and takes it away as it ends; a laid
# site (--setup-only) leaves the installation's file to whoever runs it.
vekini=/opt/varnel/config/vek.ini
own_vekini=0
drop_vekini() { if [ "$own_vekini" = 1 ]; then rm -f "$vekini"; fi; }
if [ "$setup_only" = 0 ] && [ ! -e "$vekini" ]; then
  mkdir -p "$(dirname "$vekini")"
  mkdir -m 700 "$top/vek"
  printf '[PATHS]\nVEK=%s/vek/\n' "$top" >"$vekini"
  own_vekini=1
  trap drop_vekini EXIT
fi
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

[@SRV@_local]
PROTOCOL=1
DIRECTORY=$top/archive
INI
if [ "$local_road" = 1 ]; then
  printf '\n[@SRV@_archive]\nPROTOCOL=1\nDIRECTORY=%s\n' "$top/archive" >>"$top/cgi-bin/vekweb.ini"
fi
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
server.pid-file = "$top/lighttpd.pid"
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

# The serving program, on a port of its own choosing; it prints the port it listens on.
serve_pid=
serve_port=
if [ "$local_road" = 0 ]; then
  if [ "$setup_only" = 1 ]; then
    # Nothing here waits for lighttpd: a watcher stops the serving program once the lighttpd
    # of the pid file has gone, or the site has.
    XQLOCPATH="$build/locale" setsid bash -c '
      "$1" 0 "$2/archive" >"$2/vekserve.log" 2>&1 &
      echo $! >"$2/vekserve.pid"
      web=
      while [ -d "$2" ] && kill -0 $! 2>/dev/null; do
        # lighttpd removes its pid file as it stops: the pid is kept once seen.
        if [ -z "$web" ] && [ -s "$2/lighttpd.pid" ]; then web=$(cat "$2/lighttpd.pid"); fi
        if [ -n "$web" ] && ! kill -0 "$web" 2>/dev/null; then break; fi
        sleep 0.5
      done
      kill $! 2>/dev/null; wait $!' watcher "$build/tools/vekserve/vekserve" "$top" \
      </dev/null >/dev/null 2>&1 &
  else
    XQLOCPATH="$build/locale" "$build/tools/vekserve/vekserve" 0 "$top/archive" \
      >"$top/vekserve.log" 2>&1 </dev/null &
    echo $! >"$top/vekserve.pid"
    trap 'kill "$(cat "$top/vekserve.pid")" 2>/dev/null || true; drop_vekini' EXIT
  fi
  for _ in $(seq 100); do
    serve_port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$top/vekserve.log" 2>/dev/null || true)
    [ -n "$serve_port" ] && [ -s "$top/vekserve.pid" ] && break
    sleep 0.1
  done
  serve_pid=$(cat "$top/vekserve.pid" 2>/dev/null || true)
  if [ -z "$serve_port" ]; then
    echo "run.sh: the serving program did not start; see $top/vekserve.log" >&2
    if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; fi
    exit 1
  fi
  printf '\n[@SRV@_archive]\nPROTOCOL=2\nHOST=127.0.0.1\nPORT=%s\n' "$serve_port" \
    >>"$top/cgi-bin/vekweb.ini"
fi

echo "address:  http://127.0.0.1:$port/"
echo "user:     $user"
echo "password: $password"
echo "site:     $top"
echo "sample:   $top/archive/sample.json"
if [ -n "$serve_pid" ]; then
  echo "vekserve: pid $serve_pid, 127.0.0.1:$serve_port over $top/archive"
fi
if [ "$setup_only" = 1 ]; then
  echo "lighttpd -D -f $top/lighttpd.conf"
  exit 0
fi
if [ -z "$serve_pid" ] && [ "$own_vekini" = 0 ]; then exec lighttpd -D -f "$top/lighttpd.conf"; fi
lighttpd -D -f "$top/lighttpd.conf" &
web_pid=$!
trap 'kill "$web_pid" 2>/dev/null || true' INT TERM
trap 'if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi; drop_vekini' EXIT
wait "$web_pid" || true
wait "$web_pid" 2>/dev/null || true
