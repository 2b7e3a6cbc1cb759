"""One lighttpd for the gateway's tests: a configuration on 127.0.0.1 and a free port, a
temporary document root, /cgi-bin/ aliased to a directory holding vekweb and its vekweb.ini
(run as CGI there), the error log beside; lighttpd runs in the foreground as a child and is
stopped by its pid. Pages are fetched with curl (cookie jar, user agent, POST, HEAD)."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10, proc=None):
    """True once 127.0.0.1:`port` accepts a connection within `seconds`; false when it does not
    or when `proc`, the server's process, ends first."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            if proc is not None and proc.poll() is not None:
                return False
            time.sleep(0.05)
    return False


class Lighttpd:
    def __init__(self, vekweb, ini_text=None, extra_cgi_dirs=(), extra_programs=()):
        """`vekweb` is the program; `ini_text` (with "{cache}" for the cache directory and
        "{top}" for the directory above the web tree) is written as vekweb.ini beside it. `extra_cgi_dirs` names further URL prefixes that get a
        directory of their own with the program and no vekweb.ini. `extra_programs` are
        further CGI programs laid beside vekweb in /cgi-bin/."""
        self.top = tempfile.mkdtemp(prefix="vek_httpd_")
        self.docroot = os.path.join(self.top, "htdocs")
        self.cgi = os.path.join(self.top, "cgi-bin")
        self.cache = os.path.join(self.top, "cache")
        self.log = os.path.join(self.top, "error.log")
        self.jar = os.path.join(self.top, "cookies.txt")
        for d in (self.docroot, self.cgi, self.cache):
            os.makedirs(d, mode=0o700)
        aliases = {"/cgi-bin/": self.cgi}
        for prefix in extra_cgi_dirs:
            d = os.path.join(self.top, prefix.strip("/"))
            os.makedirs(d, mode=0o700)
            aliases[prefix] = d
        for d in aliases.values():
            shutil.copy(vekweb, os.path.join(d, "vekweb"))
        for program in extra_programs:
            shutil.copy(program, self.cgi)
        if ini_text is not None:
            with open(os.path.join(self.cgi, "vekweb.ini"), "w") as f:
                f.write(ini_text.replace("{cache}", self.cache).replace("{top}", self.top))
        self.port = free_port()
        alias_list = ", ".join('"%s" => "%s/"' % (u, d) for u, d in aliases.items())
        conf = os.path.join(self.top, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write('server.modules = ("mod_alias", "mod_cgi")\n')
            f.write('server.bind = "127.0.0.1"\n')
            f.write("server.port = %d\n" % self.port)
            f.write('server.document-root = "%s"\n' % self.docroot)
            f.write('server.errorlog = "%s"\n' % self.log)
            f.write("alias.url = (%s)\n" % alias_list)
            # Pages of the document root are shown by a browser, not downloaded.
            f.write('mimetype.assign = (".html" => "text/html; charset=utf-8")\n')
            assign = ["/vekweb"] + ["/" + os.path.basename(p) for p in extra_programs]
            f.write("cgi.assign = (%s)\n" % ", ".join('"%s" => ""' % a for a in assign))
        self.proc = subprocess.Popen(["lighttpd", "-D", "-f", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_for_port(self.port, proc=self.proc):
            return
        self.stop()
        raise RuntimeError("lighttpd did not start: " + self.error_log())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def error_log(self):
        try:
            with open(self.log) as f:
                return f.read()
        except OSError:
            return ""

    def curl(self, path, data=None, head=False, agent="Mozilla/5.0 (X11; Linux x86_64)",
             jar=None, cookie=None):
        """(status, headers as a lower-cased dict, body bytes) of one request."""
        jar = jar or self.jar
        cmd = ["curl", "-s", "-D", "-", "-o", "-", "-A", agent, "-c", jar, "-b", cookie or jar]
        if head:
            cmd.append("-I")
        if data is not None:
            cmd += ["--data-binary", data]
        cmd.append(self.url(path))
        out = subprocess.run(cmd, check=True, capture_output=True, timeout=60).stdout
        head_part, _, body = out.partition(b"\r\n\r\n")
        lines = head_part.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        return status, headers, body

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None
        shutil.rmtree(self.top, ignore_errors=True)
