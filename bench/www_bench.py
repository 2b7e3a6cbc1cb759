"""The gateway's latency beside a bare CGI, under one lighttpd in one run: a one-line C CGI,
a logon (which answers the folder list) and a getFolders restored from the state files, each
driven by wrk on 127.0.0.1 for a few seconds at 1 and at 8 connections. Fails when a logon's
median latency is above twice the bare CGI's.

Beside them runs a floor (bench/www_floor.c): a C CGI that does only what a logon's process
cannot leave out (the cipher library loaded, the logon's exchanges with the archive server,
the bytes replayed from a real logon recorded through a relay, the cookie's seal, two state
files written under the cache lock), so the figures show how much of the logon is the
gateway's own.

  python3 bench/www_bench.py --vekweb build/plain/www/vekweb \\
      --archive build/plain/tests/www/fake_archive --locale build/plain/locale

On the served road, the server is the serving program over the README's sample archive
(made by vekarchive), and a hit list of the sample's Letters folder is timed too:

  python3 bench/www_bench.py --vekweb build/plain/www/vekweb --locale build/plain/locale \\
      --vekserve build/plain/tools/vekserve/vekserve \\
      --vekarchive build/plain/tools/vekarchive/vekarchive
"""

import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "www"))
from lighttpd_harness import Lighttpd  # noqa: E402

LOCALE = "/opt/varnel/www/locale"
HELLO = 'int main(void){return puts("Content-Type: text/plain\\r\\n\\r\\nhello") < 0;}\n'
LOGON = "_a=l&_s=archive&_u=bob&_p=secret&_nohtml=1"
SERVED_LOGON = "_a=l&_s=archive&_u=reader&_p=Vk-2026a&_nohtml=1"
SEARCH = "/cgi-bin/vekweb?_a=d&_f=Letters&_nohtml=1&Customer="
UNITS = {"us": 1e-3, "ms": 1.0, "s": 1e3}


def median_ms(wrk_output):
    m = re.search(r"^\s*50%\s+([\d.]+)(us|ms|s)\s*$", wrk_output, re.M)
    if m is None:
        raise RuntimeError("no median in wrk's output:\n" + wrk_output)
    return float(m.group(1)) * UNITS[m.group(2)]


def requests_per_second(wrk_output):
    m = re.search(r"^Requests/sec:\s+([\d.]+)", wrk_output, re.M)
    return float(m.group(1)) if m else 0.0


def wrk(url, connections, seconds, script=None, header=None):
    cmd = ["wrk", "-t", "1", "-c", str(connections), "-d", "%ds" % seconds, "--latency"]
    if script:
        cmd += ["-s", script]
    if header:
        cmd += ["-H", header]
    out = subprocess.run(cmd + [url], check=True, capture_output=True, text=True).stdout
    if re.search(r"Non-2xx or 3xx responses", out):
        raise RuntimeError("failed answers:\n" + out)
    return median_ms(out), requests_per_second(out)


class Relay:
    """A TCP relay to the archive server that keeps what each connection sent it, in order."""

    def __init__(self, port):
        self.upstream = port
        self.sent = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            record = bytearray()
            self.sent.append(record)
            server = socket.create_connection(("127.0.0.1", self.upstream))
            threading.Thread(target=self._pump, args=(client, server, record), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, None), daemon=True).start()

    @staticmethod
    def _pump(src, dst, record):
        while True:
            data = src.recv(65536)
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if record is not None:
                record += data
            dst.sendall(data)

    def close(self):
        self.listener.close()


def record_logon(vekweb, work, port, form):
    """Runs one logon directly as a CGI through a relay and gives the floor's replay file:
    the archive server's port, then each connection's bytes with their length."""
    relay = Relay(port)
    rec = os.path.join(work, "rec")
    os.makedirs(os.path.join(rec, "cache"))
    os.symlink(os.path.abspath(vekweb), os.path.join(rec, "vekweb"))
    key = os.path.join(rec, "cookie.key")
    with open(os.open(key, os.O_CREAT | os.O_WRONLY, 0o600), "w") as f:
        f.write("0123456789abcdef" * 4 + "\n")
    with open(os.path.join(rec, "vekweb.ini"), "w") as f:
        f.write("[configuration]\nCacheDir=%s/cache\n[security]\nCookieKeyFile=%s\n"
                "[@SRV@_archive]\nHOST=127.0.0.1\nPORT=%d\n" % (rec, key, relay.port))
    env = dict(os.environ, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="POST",
               CONTENT_TYPE="application/x-www-form-urlencoded", CONTENT_LENGTH=str(len(form)),
               SCRIPT_NAME="/cgi-bin/vekweb", REMOTE_ADDR="127.0.0.1")
    out = subprocess.run([os.path.join(rec, "vekweb")], input=form.encode(), env=env,
                         capture_output=True, check=True).stdout
    relay.close()
    if b"FOLDER=" not in out or not relay.sent:
        raise RuntimeError("the recorded logon failed: %r" % out)
    return struct.pack(">H", port) + b"".join(struct.pack(">I", len(r)) + bytes(r)
                                               for r in relay.sent)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vekweb", required=True)
    p.add_argument("--archive", help="the scripted archive server (tests/www/fake_archive)")
    p.add_argument("--vekserve", help="the serving program: the served road")
    p.add_argument("--vekarchive", help="the sample archive's maker, with --vekserve")
    p.add_argument("--locale", required=True)
    p.add_argument("--seconds", type=int, default=3)
    args = p.parse_args()
    served = args.vekserve is not None
    if served == (args.archive is not None) or served != (args.vekarchive is not None):
        p.error("give --archive, or --vekserve with --vekarchive")
    logon_form = SERVED_LOGON if served else LOGON

    made = []
    for d in ("/opt/varnel", "/opt/varnel/www"):
        if not os.path.isdir(d):
            os.mkdir(d, 0o755)
            made.insert(0, d)
    if not os.path.lexists(LOCALE):
        os.symlink(os.path.abspath(args.locale), LOCALE)
        made.insert(0, LOCALE)
    work = tempfile.mkdtemp(prefix="vek_bench_")
    if served:
        sample = os.path.join(work, "archive")
        subprocess.run([args.vekarchive, sample, "reader", "Vk-2026a"], check=True,
                       stdout=subprocess.DEVNULL)
        archive = subprocess.Popen([args.vekserve, "0", sample], stdout=subprocess.PIPE,
                                   text=True, env=dict(os.environ, XQLOCPATH=args.locale))
    else:
        archive = subprocess.Popen([args.archive], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
    httpd = None
    try:
        hello = os.path.join(work, "hello")
        with open(hello + ".c", "w") as f:
            f.write("#include <stdio.h>\n" + HELLO)
        subprocess.run(["cc", "-O2", "-o", hello, hello + ".c"], check=True)
        floor = os.path.join(work, "www_floor")
        subprocess.run(["cc", "-O2", "-o", floor,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "www_floor.c"),
                        "-lcrypto"], check=True)
        line = archive.stdout.readline()
        port = int(line.rsplit(":", 1)[1] if served else line)
        replay = record_logon(args.vekweb, work, port, logon_form)
        ini = ("[configuration]\nCacheDir={cache}\n"
               "[security]\nCookieKeyFile={top}/cookie.key\n"
               "[@SRV@_archive]\nHOST=127.0.0.1\nPORT=%d\n" % port)
        httpd = Lighttpd(args.vekweb, ini, extra_programs=(hello, floor))
        key = os.path.join(httpd.top, "cookie.key")
        with open(os.open(key, os.O_CREAT | os.O_WRONLY, 0o600), "w") as f:
            f.write("0123456789abcdef" * 4 + "\n")
        with open(os.path.join(httpd.cgi, "floor.req"), "wb") as f:
            f.write(replay)
        with open(os.open(os.path.join(httpd.cgi, "floor.key"), os.O_CREAT | os.O_WRONLY,
                          0o600), "wb") as f:
            f.write(bytes.fromhex("0123456789abcdef" * 4))
        post = os.path.join(work, "logon.lua")
        with open(post, "w") as f:
            f.write('wrk.method = "POST"\nwrk.body = "%s"\n'
                    'wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"\n'
                    % logon_form)
        _, headers, body = httpd.curl("/cgi-bin/vekweb", data=logon_form)
        if b"FOLDER=" not in body:
            raise RuntimeError("the logon failed: %r\n%s" % (body, httpd.error_log()))
        cookie = "Cookie: " + "; ".join(c.split(";", 1)[0] for c in headers["set-cookie"])

        rows = []
        ratios = []
        failed = False
        for connections in (1, 8):
            base, base_rps = wrk(httpd.url("/cgi-bin/hello"), connections, args.seconds)
            low, low_rps = wrk(httpd.url("/cgi-bin/www_floor"), connections, args.seconds,
                               script=post)
            logon, logon_rps = wrk(httpd.url("/cgi-bin/vekweb"), connections, args.seconds,
                                   script=post)
            restored, restored_rps = wrk(httpd.url("/cgi-bin/vekweb?_a=getFolders&_nohtml=1"),
                                         connections, args.seconds, header=cookie)
            row = [connections, base, base_rps, low, low_rps, logon, logon_rps, restored,
                   restored_rps]
            if served:
                row += wrk(httpd.url(SEARCH), connections, args.seconds, header=cookie)
            rows.append(row)
            failed |= logon > 2 * base
            ratios.append("%d: floor %.1fx, logon %.1fx the bare CGI" %
                          (connections, low / base, logon / base))
        print("| connections | bare CGI median ms (req/s) | floor median ms (req/s) "
              "| logon median ms (req/s) | restored getFolders median ms (req/s) |" +
              (" Letters hit list median ms (req/s) |" if served else ""))
        print("|---|---|---|---|---|" + ("---|" if served else ""))
        for row in rows:
            print("| %d |" % row[0] + "".join(" %.2f (%.0f) |" % (row[i], row[i + 1])
                                              for i in range(1, len(row), 2)))
        print("median latency at " + "; ".join(ratios))
        if failed:
            print("a logon's median latency is above twice the bare CGI's", file=sys.stderr)
            return 1
        return 0
    finally:
        if httpd is not None:
            httpd.stop()
        if served:
            archive.terminate()
        else:
            archive.stdin.close()
        archive.wait()
        subprocess.run(["rm", "-rf", work], check=False)
        for d in made:
            if os.path.islink(d):
                os.unlink(d)
            else:
                os.rmdir(d)


if __name__ == "__main__":
    sys.exit(main())
