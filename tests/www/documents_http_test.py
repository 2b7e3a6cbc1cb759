"""Documents of the sample archive through the README's site (scripts/run.sh --setup-only)
behind lighttpd: each kind in its views with curl (the data, the viewer plug-in stream with
its headers, the text view, the applet form, the e-mail and compound pages), the segments
of the large object, the spill of a large document to a temporary file, the document
cache, index updates, printing without printers, and notes; then the road through the
pages in Chromium, with archived markup and note texts shown as text."""

import argparse
import glob
import html
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
from lighttpd_harness import free_port, wait_for_port  # noqa: E402

ARGS = None
LOCALE = "/opt/varnel/www/locale"
VEKEMAIL = "/opt/varnel/www/vekemail"
VEKINI = "/opt/varnel/config/vek.ini"


def quote(value):
    return urllib.parse.quote(value, safe="")


class Documents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vek_docs_")
        cls.top = os.path.join(cls.tmp, "site")
        cls.made = [p for p in (LOCALE, "/opt/varnel/www", os.path.dirname(VEKINI))
                    if not os.path.lexists(p)]
        cls.port = free_port()
        # The local archive keeps notes under the installation's [PATHS] VEK (and its objects
        # there too once it is named): laid before the archive is made, removed afterwards.
        cls.own_vekini = not os.path.lexists(VEKINI)
        if cls.own_vekini:
            os.makedirs(os.path.dirname(VEKINI), exist_ok=True)
            with open(VEKINI, "w") as f:
                f.write("[PATHS]\nVEK=%s/vek/\n" % cls.tmp)
        cls.own_vekemail = False
        out = subprocess.run([ARGS.script, "--build", ARGS.build, "--setup-only", cls.top,
                              "--port", str(cls.port)],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        printed = dict(line.split(":", 1) for line in out.splitlines() if ": " in line)
        cls.password = printed["password"].strip()
        cls.ini = os.path.join(cls.top, "cgi-bin", "vekweb.ini")
        with open(cls.ini) as f:
            cls.ini_text = f.read()
        cls.temp = os.path.join(cls.tmp, "temp")
        os.mkdir(cls.temp, 0o700)
        # The converters' stand-ins, as programs in their install directory.
        cls.converters = os.path.join(cls.tmp, "converters")
        os.mkdir(cls.converters)
        for name, path in (("afp2web", ARGS.afp2web), ("afp2pdf", ARGS.afp2pdf)):
            shutil.copy(path, os.path.join(cls.converters, name))
        with open(os.path.join(cls.converters, "afp2html.ini"), "w") as f:
            f.write("[default]\nUseApplet=FALSE\n")
        cls.configure("")
        with open(os.path.join(cls.top, "archive", "sample.json")) as f:
            cls.sample = json.load(f)
        cls.proc = subprocess.Popen(out.splitlines()[-1].split(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        wait_for_port(cls.port)
        cls.jar = os.path.join(cls.tmp, "jar")
        cls.post("_a=l&_s=archive&_u=reader&_nohtml=1&_p=" + quote(cls.password))

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            os.kill(cls.proc.pid, signal.SIGTERM)
            cls.proc.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        if cls.own_vekemail and os.path.exists(VEKEMAIL):
            os.remove(VEKEMAIL)
        if cls.own_vekini and os.path.exists(VEKINI):
            os.remove(VEKINI)
        for p in reversed(cls.made):
            shutil.rmtree(p, ignore_errors=True)

    @classmethod
    def configure(cls, extra, browser="", sections=""):
        """The shipped settings with a temporary directory of the test's and `extra` lines in
        [configuration]; the gateway reads them at its next request."""
        text = cls.ini_text.replace("[configuration]\n",
                                    "[configuration]\nTempDir=%s\n%s" % (cls.temp, extra))
        with open(cls.ini, "w") as f:
            f.write(text + "\n[default browser]\nViewNotes=1\nAddNotes=1\nNoLinks=0\n" + browser +
                    sections)

    @classmethod
    def post(cls, data):
        out = subprocess.run(["curl", "-s", "-D", "-", "-o", "-", "-c", cls.jar, "-b", cls.jar,
                              "--data-binary", data,
                              "http://127.0.0.1:%d/cgi-bin/vekweb" % cls.port],
                             check=True, capture_output=True, timeout=60).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return int(lines[0].split()[1]), headers, body

    def get(self, query):
        status, headers, body = self.post(query)
        self.assertEqual(200, status, body[:300])
        return headers.get("content-type", ""), body

    def doc(self, folder, value):
        """The sample entry and the document id text (as the hit list gives it) of the
        document of `folder` whose first value is `value`."""
        entry = next(f for f in self.sample["folders"] if f["name"] == folder)
        docs = [d for d in entry["documents"] if d["values"][0] == value]
        _, body = self.get("_a=d&_nohtml=1&_f=%s&%s=%s" % (quote(folder),
                                                           quote(entry["fields"][0]),
                                                           quote(value)))
        rows = [line[5:-1].split("^") for line in body.decode("latin-1").splitlines()
                if line.startswith("DOC=")]
        self.assertTrue(rows, body)
        return docs[0], rows[0][-2]

    def stored(self, entry):
        with open(os.path.join(self.top, "archive", entry["file"]), "rb") as f:
            return f.read()

    # ---- views ---------------------------------------------------------------------------

    def test_data_with_their_mime_types(self):
        for folder, value, query, mime in [
                ("Claims", "C-100", "", "image/gif"),
                ("Claims", "C-101", "", "image/tiff"),
                ("Letters", "Harbour Supplies Ltd", "&_line=native", "application/line")]:
            entry, docid = self.doc(folder, value)
            ctype, body = self.get("_a=r&_f=%s&_d=%s%s" % (quote(folder), docid, query))
            self.assertEqual(mime, ctype, (value, body[:600]))
            self.assertEqual(self.stored(entry), body, value)

    def test_the_plugin_stream_of_line_data(self):
        entry, docid = self.doc("Statements", "2002")
        ctype, body = self.get("_a=r&_f=Statements&_line=plugin&_d=" + docid)
        self.assertEqual("application/afp", ctype)
        key, version, segment = struct.unpack(">4sIi", body[:12])
        self.assertEqual((b"JEX#", -1), (key, segment))
        self.assertIn(version, (2100, 2101, 2102, 2103))
        toc_comp, res_comp, doc_comp, toc_len, res_len, doc_type = \
            struct.unpack(">cccIIc", body[12:24])
        self.assertEqual((b"\0", 0, 0, b"L"), (toc_comp, toc_len, res_len, doc_type))
        self.assertEqual(b"\0\0\0\x25", body[40:44])  # the line-data header: 37 bytes follow
        data = body[12 + 28 + 41:]
        self.assertEqual(b"O", doc_comp)
        self.assertEqual(self.stored(entry), zlib.decompress(data))

    def test_the_text_view_shows_markup_as_text(self):
        entry, docid = self.doc("Letters", "Harbour Supplies Ltd")
        ctype, body = self.get("_a=r&_f=Letters&_line=ascii&_d=" + docid)
        self.assertTrue(ctype.startswith("text/html"), ctype)
        self.assertTrue(body.startswith(b"<pre>\n"), body[:100])
        self.assertIn(b"HARBOUR SUPPLIES LTD", body)
        folder = 'Probe "q\' <i id=p></script>'
        entry, docid = self.doc(folder, "</script><script>window.pwn=1</script>")
        _, body = self.get("_a=r&_f=%s&_line=ascii&_d=%s" % (quote(folder), docid))
        self.assertNotIn(b"<script>", body)
        self.assertNotIn(b"<i id=p>", body)

    def test_the_applet_form_of_line_data(self):
        entry, docid = self.doc("Letters", "Harbour Supplies Ltd")
        ctype, body = self.get("_a=r&_f=Letters&_applet=1&_d=" + docid)
        self.assertTrue(ctype.startswith("text/plain"), ctype)
        text = body.decode("latin-1")
        self.assertTrue(text.startswith("[BEGIN]\nNumSegments=1\n"), text[:200])
        head, _, data = body.partition(b"DATA=")
        length, _, data = data.partition(b"\n")
        self.assertEqual(int(length), len(data))

    def test_the_converter_views(self):
        self.configure("", sections="[afp2html]\nInstallDir=%s\nConfigFile=%s\nUseExecutable=1\n"
                       "[afp2pdf]\nInstallDir=%s\nUseExecutable=1\n"
                       % (self.converters, os.path.join(self.converters, "afp2html.ini"),
                          self.converters))
        self.addCleanup(self.configure, "")
        _, docid = self.doc("Statements", "1001")
        ctype, body = self.get("_a=r&_f=Statements&_afp=pdf&_d=" + docid)
        self.assertEqual("application/pdf", ctype)
        self.assertTrue(body.startswith(b"%PDF"), body[:40])
        ctype, body = self.get("_a=r&_f=Statements&_afp=html&_d=" + docid)
        self.assertTrue(ctype.startswith("text/html"), ctype)
        self.assertIn(b"<p>page 1</p>", body)

    def test_the_email_and_compound_pages(self):
        # The e-mail program's stand-in at the program's fixed path (other runs on the machine
        # may lay and take away their own there).
        if not os.path.lexists(VEKEMAIL):
            os.makedirs(os.path.dirname(VEKEMAIL), exist_ok=True)
            shutil.copy(ARGS.vekemail, VEKEMAIL)
            os.chmod(VEKEMAIL, 0o755)
            type(self).own_vekemail = True
        _, docid = self.doc("Letters", "Blue Fjord AS")
        ctype, body = self.get("_a=r&_f=Letters&_d=" + docid)
        self.assertTrue(ctype.startswith("text/html"), ctype)
        self.assertIn("_eoff=85&_elen=612", html.unescape(body.decode("latin-1")))
        _, docid = self.doc("Letters", "Alder & Finch")
        ctype, body = self.get("_a=r&_f=Letters&_d=" + docid)
        self.assertTrue(ctype.startswith("text/html"), ctype)
        self.assertIn(b"<html>", body)

    def test_an_id_that_names_no_document_is_answered(self):
        ctype, body = self.get("_a=r&_f=Letters&_d=nothing")
        self.assertTrue(ctype.startswith("text/html"), ctype)
        self.assertIn(b"No documents meet the search criteria", body)

    # ---- segments ------------------------------------------------------------------------

    def test_the_segments_of_the_large_object(self):
        self.configure("CacheDocs=1\n")
        self.addCleanup(self.configure, "")
        entry, docid = self.doc("Statements", "3003")
        segs = []
        for name in entry["segments"]:
            with open(os.path.join(self.top, "archive", name), "rb") as f:
                segs.append(f.read())
        _, body = self.get("_a=r&_f=Statements&_afp=plugin&_d=" + docid)
        self.assertEqual(0, struct.unpack(">i", body[8:12])[0])
        toc_comp, toc_len = body[12:13], struct.unpack(">I", body[15:19])[0]
        toc = body[40:40 + toc_len]
        if toc_comp == b"O":
            toc = zlib.decompress(toc)
        self.assertIn(b"&_a=g&_seg=\0", toc)
        self.assertEqual(segs[0], zlib.decompress(body[40 + toc_len:]))
        for n in (1, 2):
            ctype, body = self.get("_a=g&_f=Statements&_afp=plugin&_seg=%d&_d=%s" % (n, docid))
            self.assertEqual("application/afp", ctype)
            self.assertEqual(b"JEX#" + struct.pack(">Ii", 2100, n), body[:12])
            self.assertEqual(segs[n], zlib.decompress(body[12:]))
            names = os.listdir(os.path.join(self.top, "cache"))
            self.assertTrue([x for x in names if x.endswith("%%5F%d.doc" % n)], names)
        _, body = self.get("_a=g&_f=Statements&_nohtml=1&_afp=plugin&_d=" + docid)
        self.assertIn(b"The argument '_segment' was not specified", body)
        _, one = self.doc("Statements", "1001")
        _, body = self.get("_a=g&_f=Statements&_nohtml=1&_afp=plugin&_seg=1&_d=" + one)
        self.assertIn(b"Invalid segment number", body)

    # ---- spill and cache -------------------------------------------------------------------

    def test_a_large_document_spills_to_a_temporary_file(self):
        self.configure("DocSize=1024\n")
        self.addCleanup(self.configure, "")
        entry, docid = self.doc("Letters", "Harbour Supplies Ltd")
        self.assertGreater(entry["size"], 1024)
        _, body = self.get("_a=r&_f=Letters&_line=native&_d=" + docid)
        self.assertEqual(self.stored(entry), body)
        self.assertEqual([], os.listdir(self.temp))

    def test_the_cache_answers_when_the_object_is_gone(self):
        self.configure("CacheDocs=1\n")
        self.addCleanup(self.configure, "")
        entry, docid = self.doc("Claims", "C-101")
        _, first = self.get("_a=r&_f=Claims&_d=" + docid)
        self.assertEqual(self.stored(entry), first)
        # The object under the archive, or under the installation's object store.
        tail = os.path.join(*entry["object"].split("/")[1:])
        found = [p for p in glob.glob(os.path.join(self.tmp, "**", tail), recursive=True)
                 if os.path.isfile(p)]
        if len(found) != 1:
            self.skipTest("the archive's object is not where this test can take it away")
        obj = found[0]
        keep = obj + ".kept"
        os.rename(obj, keep)
        self.addCleanup(os.rename, keep, obj)
        _, second = self.get("_a=r&_f=Claims&_d=" + docid)
        self.assertEqual(first, second)
        names = os.listdir(os.path.join(self.top, "cache"))
        self.assertTrue([x for x in names if "_reader_" in x and x.endswith(".doc")], names)

    # ---- update, print, notes --------------------------------------------------------------

    def test_index_updates_are_answered(self):
        _, docid = self.doc("Statements", "2002")
        _, body = self.get("_a=u&_f=Statements&_nohtml=1&Period=209901&_d=" + docid)
        self.assertEqual(b"[BEGIN]\nDocument has been updated!\n[END]\n", body)
        _, body = self.get("_a=u&_f=Statements&_nohtml=1&Nothing=1&_d=" + docid)
        self.assertIn(b"No mappings exist for the specified folder fields", body)

    def test_an_update_is_found_by_a_new_search(self):
        def hits(query):
            _, body = self.get("_a=d&_nohtml=1&_f=Statements&" + query)
            return [line[5:-1].split("^") for line in body.decode("latin-1").splitlines()
                    if line.startswith("DOC=")]
        before = hits("Account=2002&Period=202605")
        self.assertEqual(1, len(before), before)
        _, body = self.get("_a=u&_f=Statements&_nohtml=1&Period=209912&_d=" + before[0][-2])
        self.assertEqual(b"[BEGIN]\nDocument has been updated!\n[END]\n", body)
        after = hits("Period=209912")
        self.assertEqual(1, len(after), after)
        self.assertIn("2002", after[0])
        self.assertEqual([], hits("Account=2002&Period=202605"))

    def test_printing_without_printers_is_refused(self):
        _, docid = self.doc("Claims", "C-100")
        _, body = self.get("_a=p&_f=Claims&_nohtml=1&_sp=LASER&_ids=" + docid)
        self.assertIn(b"MSG=BulkPrint Failed\n", body)
        _, body = self.get("_a=p&_f=Claims&_nohtml=1&_sp=LASER&_nh=&_ids=" + docid)
        self.assertIn(b"is not a valid decimal number", body)

    def test_notes_added_and_listed(self):
        _, docid = self.doc("Letters", "Northwind Traders")
        text = "<b>first</b>\nline"
        _, body = self.get("_a=a&_f=Letters&_nohtml=1&_perm=0&_copy=on&_text=%s&_d=%s"
                           % (quote(text), docid))
        self.assertEqual(b"[BEGIN]\nNote added successfully!\n[END]\n", body)
        _, body = self.get("_a=n&_f=Letters&_nohtml=1&_d=" + docid)
        # Newest first (an object store shared with earlier runs may hold older ones).
        self.assertRegex(body.decode(), r"^\[BEGIN\]\nNOTE \d+: .* by READER for page 1\n"
                         r"Public - Can be copied to another server\n<b>first</b>\nline\n\n")
        _, body = self.get("_a=n&_f=Letters&_extnohtml=1&_d=" + docid)
        self.assertRegex(body.decode(), r"NOTE=\[T\^1\^1\^0\^1\^0\^0\^Y\^\d+\^READER\^[^^]+\^\"\"\^"
                         "<b>first</b>\x02line\\^0\\]\n")
        _, body = self.get("_a=n&_f=Letters&_d=" + docid)
        self.assertIn(b"&lt;b&gt;first&lt;/b&gt;<br>\nline<br><br>\n", body)

    # ---- in the browser ------------------------------------------------------------------

    def test_the_road_through_the_pages(self):
        if not shutil.which("chromium"):
            self.skipTest("chromium is not installed")
        b = devtools.Chromium()
        self.addCleanup(b.close)
        base = "http://127.0.0.1:%d" % self.port
        b.navigate(base + "/")
        b.submit({"_u": "reader", "_p": self.password})
        b.navigate(base + "/cgi-bin/vekweb?_a=s&_f=Claims")
        b.submit({"Claim": "C-10%"}, form=0)
        links = b.evaluate("[...document.links].filter(a => a.href.includes('_a=r'))"
                           ".map(a => a.href)")
        self.assertEqual(2, len(links), b.evaluate("document.body.innerText"))
        b.navigate(links[0])
        self.assertEqual("image/gif", b.evaluate("document.contentType"))
        # A note through the add-note form, then the list.
        _, docid = self.doc("Claims", "C-101")
        b.navigate(base + "/cgi-bin/vekweb?_a=a&_f=Claims&_perm=0&_text=%s&_d=%s"
                   % (quote("<i id=p>markup</i>"), docid))
        self.assertIn("Note added successfully!", b.evaluate("document.body.innerText"))
        b.navigate(base + "/cgi-bin/vekweb?_a=n&_f=Claims&_d=" + docid)
        self.assertIn("<i id=p>markup</i>", b.evaluate("document.body.innerText"))
        self.assertIsNone(b.evaluate("document.getElementById('p') && 'element'"))
        # Markup in archived text stays text.
        folder = 'Probe "q\' <i id=p></script>'
        _, docid = self.doc(folder, "</script><script>window.pwn=1</script>")
        b.navigate(base + "/cgi-bin/vekweb?_a=r&_line=ascii&_f=%s&_d=%s" % (quote(folder), docid))
        self.assertIn("<script>window.pwn=1</script>", b.evaluate("document.body.innerText"))
        self.assertEqual("undefined", b.evaluate("typeof window.pwn"))
        # With automatic retrieval a search with one hit opens its document at once.
        self.configure("", "AutoDocRetrieval=1\n")
        self.addCleanup(self.configure, "")
        b.navigate(base + "/cgi-bin/vekweb?_a=s&_f=Claims")
        b.submit({"Claim": "C-100"}, form=0)
        self.assertEqual("image/gif", b.evaluate("document.contentType"),
                         b.evaluate("document.documentElement.outerHTML"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--vekemail", required=True)
    parser.add_argument("--afp2web", required=True)
    parser.add_argument("--afp2pdf", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
