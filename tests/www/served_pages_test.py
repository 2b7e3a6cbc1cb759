"""The README's site (scripts/run.sh --setup-only) behind lighttpd, where the server "archive"
is reached through the serving program over TCP and "local" opens the same archive in the
gateway's process: the same requests on both roads give the same pages, the session's own
parts aside (cookies, the server's name and port in them and in links, cache file names), and
a short walk in Chromium on the served road."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
from lighttpd_harness import free_port, wait_for_port  # noqa: E402

ARGS = None
LOCALE = "/opt/varnel/www/locale"


def quote(value):
    return urllib.parse.quote(value, safe="")


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


class ServedPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vek_served_")
        cls.top = os.path.join(cls.tmp, "site")
        cls.made = [p for p in (LOCALE, "/opt/varnel/www") if not os.path.lexists(p)]
        cls.port = free_port()
        cls.proc = None
        cls.serve_pid = None
        try:
            out = subprocess.run([ARGS.script, "--build", ARGS.build, "--served",
                                  "--setup-only", cls.top, "--port", str(cls.port)],
                                 check=True, capture_output=True, text=True, timeout=120).stdout
            cls.start(out)
        except Exception:
            # The serving program's watcher ends it once the site has gone.
            cls.tearDownClass()
            raise

    @classmethod
    def start(cls, out):
        cls.printed = dict(line.split(":", 1) for line in out.splitlines() if ": " in line)
        m = re.fullmatch(r"pid (\d+), 127\.0\.0\.1:(\d+) over .*", cls.printed["vekserve"].strip())
        cls.serve_pid, cls.serve_port = int(m.group(1)), int(m.group(2))
        ini = os.path.join(cls.top, "cgi-bin", "vekweb.ini")
        with open(ini) as f:
            text = f.read()
        with open(ini, "w") as f:
            f.write(text + "\n[default browser]\nNoLinks=0\nViewNotes=1\nAddNotes=1\n")
        cls.proc = subprocess.Popen(out.splitlines()[-1].split(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        wait_for_port(cls.port)
        cls.password = cls.printed["password"].strip()
        cls.jars = {road: os.path.join(cls.tmp, road + ".jar") for road in ("archive", "local")}

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            os.kill(cls.proc.pid, signal.SIGTERM)
            cls.proc.wait(timeout=10)
        # The serving program stops once lighttpd has gone.
        stopped = True
        if cls.serve_pid is not None:
            deadline = time.time() + 10
            while alive(cls.serve_pid) and time.time() < deadline:
                time.sleep(0.1)
            stopped = not alive(cls.serve_pid)
            if not stopped:
                os.kill(cls.serve_pid, signal.SIGKILL)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        for p in cls.made:
            shutil.rmtree(p, ignore_errors=True)
        assert stopped, "vekserve outlived lighttpd"

    @classmethod
    def curl(cls, road, query):
        out = subprocess.run(["curl", "-s", "-D", "-", "-o", "-", "-c", cls.jars[road], "-b",
                              cls.jars[road], "--data-binary", query,
                              "http://127.0.0.1:%d/cgi-bin/vekweb" % cls.port],
                             check=True, capture_output=True, timeout=60).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        return int(lines[0].split()[1]), headers, body

    def normal(self, body):
        """The page without its session's parts: the server's name (and the served road's
        port) wherever it stands, and the gateway's cache file names."""
        text = body.decode("latin-1")
        text = re.sub(r"_pt=\d+", "_pt=PORT", text)
        text = re.sub(r"\b(archive|local)\b", "SERVER", text)
        text = re.sub(r"[A-Za-z0-9_.%-]*_reader_[A-Za-z0-9_.%-]*", "CACHEFILE", text)
        return text

    def both(self, query):
        """The page of `query` ("{server}" standing for the road's server) on each road:
        status, content type and normalised body."""
        pages = {}
        for road in ("archive", "local"):
            status, headers, body = self.curl(road, query.replace("{server}", road))
            pages[road] = (status, headers.get("content-type"), self.normal(body))
        return pages

    def same(self, query):
        pages = self.both(query)
        self.assertEqual(200, pages["archive"][0], pages["archive"][2][:400])
        self.assertEqual(pages["local"], pages["archive"], query)
        return pages["archive"][2]

    def logon(self):
        for road in ("archive", "local"):
            status, headers, body = self.curl(
                road, "_a=l&_s=%s&_u=reader&_nohtml=1&_p=%s" % (road, quote(self.password)))
            self.assertEqual(200, status, body[:300])
            self.assertTrue(any(c.startswith("JEXQS=") for c in headers.get("set-cookie", [])),
                            (road, headers))

    def docid(self, folder, field, value):
        body = self.same("_a=d&_nohtml=1&_f=%s&%s=%s" % (quote(folder), quote(field),
                                                          quote(value)))
        rows = [line[5:-1].split("^") for line in body.splitlines() if line.startswith("DOC=")]
        self.assertTrue(rows, body)
        return rows[0][-2]

    def test_the_same_pages_on_both_roads(self):
        self.logon()
        with open(os.path.join(self.top, "cgi-bin", "vekweb.ini")) as f:
            ini = f.read()
        self.assertIn("[@SRV@_archive]\nPROTOCOL=2\nHOST=127.0.0.1\nPORT=%d\n" % self.serve_port,
                      ini)
        self.assertIn("[@SRV@_local]\nPROTOCOL=1\n", ini)
        # The folder list, in plain text and as the page.
        folders = self.same("_a=getFolders&_nohtml=1")
        self.assertIn("FOLDER=[Letters^", folders)
        # The logon page again (the folder list as a form), search forms and hit lists.
        for query in ("_a=l&_s={server}&_u=reader&_p=" + quote(self.password),
                      "_a=s&_f=Letters&_nohtml=1", "_a=s&_f=Letters",
                      "_a=d&_f=Letters&_nohtml=1&Customer=", "_a=d&_f=Letters&Customer=",
                      "_a=d&_f=Statements&_nohtml=1&Period=2002", "_a=d&_f=Claims",
                      "_a=s&_f=" + quote("Akten Müller & Söhne")):
            with self.subTest(query=query):
                self.same(query)
        # Documents of a few kinds and their views; a notes request last, since on the served
        # road the session's later requests fail after one (test_a_search_after_a_notes_request).
        kinds = [("Claims", "Claim", "C-100", [""]),
                 ("Claims", "Claim", "C-101", [""]),
                 ("Letters", "Customer", "Harbour Supplies Ltd",
                  ["&_line=native", "&_line=ascii"]),
                 ("Statements", "Account", "2002", ["&_line=plugin"])]
        docids = [(folder, self.docid(folder, field, value)) for folder, field, value, _ in kinds]
        for (folder, docid), (_, _, value, views) in zip(docids, kinds):
            for view in views:
                with self.subTest(value=value, view=view):
                    self.same("_a=r&_f=%s&_d=%s%s" % (quote(folder), docid, view))
        folder, docid = docids[2]
        self.same("_a=n&_f=%s&_nohtml=1&_d=%s" % (quote(folder), docid))

    def test_the_applet_form_on_both_roads(self):
        # The group-notes lines ("GroupNotesSupported=1", "Groups=READERS") on both roads:
        # the served record reports the local archive's features.
        self.logon()
        docid = self.docid("Claims", "Claim", "C-100")
        self.same("_a=r&_f=Claims&_applet=1&_d=" + docid)

    def test_a_search_after_a_notes_request(self):
        # On the served road, a notes request of a document without notes leaves the
        # session's later searches and notes requests failing ("The server failed while
        # accessing folder data"); the local road answers them.
        self.logon()
        docid = self.docid("Claims", "Claim", "C-100")
        self.same("_a=n&_f=Claims&_nohtml=1&_d=" + docid)
        self.same("_a=d&_nohtml=1&_f=Claims&Claim=C-101")

    def test_a_browser_walk_on_the_served_road(self):
        b = devtools.Chromium()
        self.addCleanup(b.close)
        base = "http://127.0.0.1:%d" % self.port
        b.navigate(base + "/")
        self.assertEqual("archive", b.evaluate("document.forms[0].elements['_s'].value"))
        b.submit({"_u": "reader", "_p": self.password})
        # The folder list is a form of its own: Letters chosen and opened.
        self.assertIn("Letters", b.evaluate("[...document.forms[0]._f.options].map(o => o.value)"))
        b.submit({"_f": "Letters"})
        self.assertEqual("Letters", b.evaluate("document.querySelector('h3').textContent"))
        form = b.evaluate("[...document.forms].indexOf(document.frmXQSearch)")
        b.submit({"Customer": "Harbour Supplies Ltd"}, form=form)
        docs = b.evaluate("[...document.links].map(a => a.href).filter(h => h.includes('_a=r'))")
        self.assertTrue(docs, b.evaluate("document.body.innerText"))
        b.navigate(docs[0] + "&_line=ascii")
        text = b.evaluate("document.body ? document.body.innerText : ''")
        self.assertIn("HARBOUR SUPPLIES LTD", text.upper())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
