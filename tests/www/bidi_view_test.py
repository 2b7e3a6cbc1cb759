"""Hebrew line data in the text view on the README's site (scripts/run.sh --setup-only) behind
lighttpd: the sample archive's letters in code page 1255 (logical order) and in code page 424
(EBCDIC, each line stored as it shows left to right) are opened from the hit list of their
folder in Chromium, and the text the page shows is the 1255 text as the code page converts
it and the 424 lines in logical order; curl sees the same text in the HTML."""

import argparse
import html
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
from lighttpd_harness import free_port, wait_for_port  # noqa: E402

ARGS = None
LOCALE = "/opt/varnel/www/locale"
FOLDER = "Hebrew"


def quote(value):
    return urllib.parse.quote(value, safe="")


class BidiView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vek_bidi_")
        cls.top = os.path.join(cls.tmp, "site")
        cls.made = [p for p in (LOCALE, "/opt/varnel/www") if not os.path.lexists(p)]
        cls.proc = None
        cls.port = free_port()
        out = subprocess.run([ARGS.script, "--build", ARGS.build, "--setup-only", cls.top,
                              "--port", str(cls.port)],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        printed = dict(line.split(":", 1) for line in out.splitlines() if ": " in line)
        cls.password = printed["password"].strip()
        # Links in the hit list, and line data opened in the text view.
        ini = os.path.join(cls.top, "cgi-bin", "vekweb.ini")
        with open(ini) as f:
            text = f.read()
        with open(ini, "w") as f:
            f.write(text + "\n[default browser]\nNoLinks=0\nLineViewing=ascii\n")
        with open(os.path.join(cls.top, "archive", "sample.json")) as f:
            sample = json.load(f)
        folders = [f for f in sample["folders"] if f["name"] == FOLDER]
        cls.docs = {d["codepage"]: d for f in folders for d in f["documents"]}
        cls.proc = subprocess.Popen(out.splitlines()[-1].split(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        wait_for_port(cls.port)
        cls.base = "http://127.0.0.1:%d" % cls.port
        cls.jar = os.path.join(cls.tmp, "jar")
        cls.post("_a=l&_s=archive&_u=reader&_nohtml=1&_p=" + quote(cls.password))

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            os.kill(cls.proc.pid, signal.SIGTERM)
            cls.proc.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        for p in reversed(cls.made):
            shutil.rmtree(p, ignore_errors=True)

    @classmethod
    def post(cls, data):
        return subprocess.run(["curl", "-s", "-f", "-c", cls.jar, "-b", cls.jar, "--data-binary",
                               data, cls.base + "/cgi-bin/vekweb"],
                              check=True, capture_output=True, timeout=60).stdout

    def setUp(self):
        if sorted(self.docs) != [424, 1255]:
            self.skipTest("the sample archive was made without its Hebrew letters (no ICU)")

    def stored(self, doc):
        with open(os.path.join(self.top, "archive", doc["file"]), "rb") as f:
            return f.read()

    def expected(self, cp):
        """The text the view must show, one "\\n" after each line: for 1255 the stored bytes
        as the code page converts them (Python's cp1255 stands in for ICU's ibm-1255), for
        424 the letter's lines in logical order."""
        doc = self.docs[cp]
        if cp == 1255:
            text = self.stored(doc).decode("cp1255")
            self.assertEqual("".join(line + "\n" for line in doc["lines"]), text)
            return text
        return "".join(line + "\n" for line in doc["lines"])

    def test_the_424_letter_is_stored_in_visual_order(self):
        doc = self.docs[424]
        records = self.stored(doc).split(b"\x25")
        self.assertEqual(b"", records.pop())
        shown = [r.decode("cp424") for r in records]
        self.assertEqual(len(doc["lines"]), len(shown))
        for logical, visual in zip(doc["lines"], shown):
            # Hebrew words and blanks alone read right to left: the stored line is reversed.
            if logical and all("\u05d0" <= c <= "\u05ea" or c == " " for c in logical):
                self.assertEqual(logical[::-1], visual)
        self.assertNotEqual(doc["lines"], shown)

    def test_the_text_view_in_html(self):
        for cp in (1255, 424):
            with self.subTest(codepage=cp):
                docid = self.docid(cp)
                body = self.post("_a=r&_line=ascii&_f=%s&_d=%s" % (FOLDER, quote(docid)))
                page = body.decode("utf-8")
                start = page.index("<pre>\n") + len("<pre>\n")
                shown = html.unescape(page[start:page.index("</pre>")])
                self.assertEqual(self.expected(cp), shown)

    def docid(self, cp):
        name = self.docs[cp]["values"][0]
        body = self.post("_a=d&_nohtml=1&_f=%s&Name=%s" % (FOLDER, quote(name)))
        rows = [line[5:-1].split("^") for line in body.decode("latin-1").splitlines()
                if line.startswith("DOC=")]
        self.assertEqual(1, len(rows), body)
        return rows[0][-2]

    def test_chromium_shows_the_logical_text(self):
        if not shutil.which("chromium"):
            self.skipTest("chromium is not installed")
        b = devtools.Chromium()
        self.addCleanup(b.close)
        b.navigate(self.base + "/")
        b.submit({"_u": "reader", "_p": self.password})
        b.navigate(self.base + "/cgi-bin/vekweb?_a=s&_f=" + FOLDER)
        b.submit({"Name": "Hebrew%"}, form=0)
        links = b.evaluate("[...document.links].filter(a => a.href.includes('_a=r'))"
                           ".map(a => [a.textContent, a.href])")
        self.assertEqual(2, len(links), b.evaluate("document.body.innerText"))
        for cp in (1255, 424):
            with self.subTest(codepage=cp):
                name = self.docs[cp]["values"][0]
                href = [h for t, h in links if t == name]
                self.assertEqual(1, len(href), links)
                b.navigate(href[0])
                self.assertEqual("UTF-8", b.evaluate("document.characterSet"))
                shown = b.evaluate("document.querySelector('pre').textContent")
                self.assertEqual(self.expected(cp), shown)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
