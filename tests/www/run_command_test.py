"""The README's run command, set up only, from a build tree: its lighttpd started here and
stopped by its pid, then its logon page, an icon, and a logon through the gateway over the
sample local archive, which answers the folder list with the sample folders."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lighttpd_harness import free_port, wait_for_port  # noqa: E402

ARGS = None
LOCALE = "/opt/varnel/www/locale"


def curl(url, data=None, jar=None):
    cmd = ["curl", "-s", "-D", "-", "-o", "-"]
    if jar is not None:
        cmd += ["-c", jar, "-b", jar]
    if data is not None:
        cmd += ["--data-binary", data]
    out = subprocess.run(cmd + [url], check=True, capture_output=True, timeout=60).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return int(lines[0].split()[1]), headers, body


class RunCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vek_run_")
        cls.top = os.path.join(cls.tmp, "site")
        cls.made = [p for p in (LOCALE, "/opt/varnel/www") if not os.path.lexists(p)]
        cls.port = free_port()
        out = subprocess.run([ARGS.script, "--build", ARGS.build, "--setup-only", cls.top,
                              "--port", str(cls.port)],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        cls.printed = dict(line.split(":", 1) for line in out.splitlines() if ": " in line)
        cls.command = out.splitlines()[-1].split()
        cls.proc = subprocess.Popen(cls.command, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        if wait_for_port(cls.port):
            return
        cls.tearDownClass()
        raise RuntimeError("lighttpd did not start")

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            os.kill(cls.proc.pid, signal.SIGTERM)
            cls.proc.wait(timeout=10)
        cls.proc = None
        shutil.rmtree(cls.tmp, ignore_errors=True)
        for p in cls.made:
            shutil.rmtree(p, ignore_errors=True)

    def url(self, path):
        return self.printed["address"].strip().rstrip("/") + path

    def test_prints_the_address_and_the_sample_user(self):
        self.assertEqual("http://127.0.0.1:%d/" % self.port, self.printed["address"].strip())
        self.assertEqual("reader", self.printed["user"].strip())
        self.assertEqual(["lighttpd", "-D", "-f", os.path.join(self.top, "lighttpd.conf")],
                         self.command)

    def test_web_tree_holds_the_logon_page_and_the_icons(self):
        status, _, body = curl(self.url("/"))
        self.assertEqual(200, status)
        for field in (b'name="_a" value="l"', b'name="_s"', b'name="_u"', b'name="_p"',
                      b'method="post" action="/cgi-bin/vekweb"'):
            self.assertIn(field, body)
        status, headers, body = curl(self.url("/images/stesk_vd.gif"))
        self.assertEqual(200, status)
        self.assertEqual(["image/gif"], headers["content-type"])
        self.assertTrue(body.startswith(b"GIF89a") and body.endswith(b";"))
        # The cookie key and the cache lie outside the web tree.
        for path in ("/keys/cookie.key", "/../keys/cookie.key", "/cache/"):
            self.assertEqual(404, curl(self.url(path))[0], path)

    def test_logon_answers_the_sample_folders(self):
        jar = os.path.join(self.tmp, "jar")
        form = "_a=l&_s=archive&_u=reader&_p=" + self.printed["password"].strip()
        status, headers, body = curl(self.url("/cgi-bin/vekweb"), data=form, jar=jar)
        with open(os.path.join(self.top, "error.log"), errors="replace") as f:
            log = f.read()
        self.assertEqual(200, status, log)
        for folder in (b"Letters", b"Statements", b"Claims"):
            self.assertIn(folder, body, body[:2000])
        cookies = " ".join(headers.get("set-cookie", []))
        self.assertIn("JEXQS=", cookies)
        self.assertIn("JEXLOGID=", cookies)
        # A wrong password gets no folders.
        status, _, body = curl(self.url("/cgi-bin/vekweb"),
                               data="_a=l&_s=archive&_u=reader&_p=wrong")
        self.assertNotIn(b"Statements", body)

    def cgi(self, query=None, form=None, cookie=None, preload=None):
        """The gateway run directly as the CGI program (as lighttpd runs it), for an
        environment of the test's own; gives the answer and what it wrote on stderr."""
        env = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1",
               "SCRIPT_NAME": "/cgi-bin/vekweb", "REMOTE_ADDR": "127.0.0.1",
               "REQUEST_METHOD": "GET" if form is None else "POST"}
        if query is not None:
            env["QUERY_STRING"] = query
        if form is not None:
            env.update(CONTENT_TYPE="application/x-www-form-urlencoded",
                       CONTENT_LENGTH=str(len(form)))
        if cookie is not None:
            env["HTTP_COOKIE"] = cookie
        if preload is not None:
            # A sanitizer build's runtime would refuse a library preloaded ahead of it.
            env.update(LD_PRELOAD=preload, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                       ":verify_asan_link_order=0")
        done = subprocess.run([os.path.join(self.top, "cgi-bin", "vekweb")],
                              input=(form or "").encode(), env=env, capture_output=True,
                              timeout=60)
        return done.stdout, done.stderr.decode(errors="replace")

    def test_a_local_search_without_icu_fails_rather_than_finding_nothing(self):
        # The logon needs no ICU; the search's text keys and the hits' texts do. Where the
        # system has no ICU the search is the archive's failure, not "nothing matched".
        out, _ = self.cgi(form="_a=l&_s=local&_u=reader&_nohtml=1&_p=" +
                          self.printed["password"].strip())
        self.assertIn(b"FOLDER=[Letters^", out)
        cookie = "; ".join(line.split(b":", 1)[1].split(b";", 1)[0].strip().decode()
                           for line in out.splitlines() if line.startswith(b"Set-Cookie:"))
        for criterion in ("Customer=Harbour+Supplies+Ltd", "Sent=20260105"):
            query = "_a=d&_f=Letters&_nohtml=1&" + criterion
            out, _ = self.cgi(query=query, cookie=cookie)
            self.assertIn(b"DOC=[Harbour Supplies Ltd^20260105^", out, criterion)
            out, err = self.cgi(query=query, cookie=cookie, preload=ARGS.icu_hidden)
            self.assertIn(b"[ERROR]\nID=2090\n", out, criterion)
            self.assertIn("ICU could not be loaded", err, criterion)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--icu-hidden", required=True,
                        help="a library preloaded to hide ICU's libraries from a program")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
