"""The search form, the hit list and the applet page on the sample archive, served by the
README's site (scripts/run.sh --setup-only) behind lighttpd: the plain-text answers and
headers with curl, the pages in Chromium (their scripts run without exceptions), and a table
of injection probes placed in every value these pages echo, in the user agent and in the
hostile folder of the sample archive."""

import argparse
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
HOSTILE = "Probe \"q' <i id=p></script>"
MSIE = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"
NETSCAPE = "Mozilla/5.0 (X11; Linux x86_64)"

# Probes, each placed whole into a value; `echo` is the text a page shows for it (None when
# the gateway does not take the value as it stands).
PROBES = [
    ("quotes", "\"'\"><i id=p>q</i>", "\"'\"><i id=p>q</i>"),
    ("script", "</script><script>window.pwn=1</script>", "</script><script>window.pwn=1</script>"),
    ("handler", "\" onmouseover=\"window.pwn=1\" x=\"", "\" onmouseover=\"window.pwn=1\" x=\""),
    ("url", "javascript:window.pwn=1//", "javascript:window.pwn=1//"),
    ("crlf", "a\r\nSet-Cookie: pwn=1\r\n\r\n<i id=p>", "a\r\nSet-Cookie: pwn=1\r\n\r\n<i id=p>"),
    ("nul", b"a\x00<i id=p>", None),
    ("not-utf8", b"\xff\xfe<i id=p>", None),
    ("long", "<i id=p>" + "L" * 5000 + "';window.pwn=1;'", None),
]


def quote(value):
    return urllib.parse.quote(value, safe="") if isinstance(value, str) else \
        urllib.parse.quote_from_bytes(value, safe="")


class SearchPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vek_search_")
        cls.top = os.path.join(cls.tmp, "site")
        cls.made = [p for p in (LOCALE, "/opt/varnel/www") if not os.path.lexists(p)]
        cls.port = free_port()
        out = subprocess.run([ARGS.script, "--build", ARGS.build, "--setup-only", cls.top,
                              "--port", str(cls.port)],
                             check=True, capture_output=True, text=True, timeout=120).stdout
        cls.printed = dict(line.split(":", 1) for line in out.splitlines() if ": " in line)
        # Links in the hit list, its actions and the autofind text.
        ini = os.path.join(cls.top, "cgi-bin", "vekweb.ini")
        with open(ini) as f:
            text = f.read().replace("[configuration]\n", "[configuration]\nShowSearchString=1\n")
        with open(ini, "w") as f:
            f.write(text + "\n[default browser]\nNoLinks=0\nViewNotes=1\nAddNotes=1\n"
                    "ServerPrint=1\nAfpViewing=native\nXQApplet.version=auto\n")
        cls.proc = subprocess.Popen(out.splitlines()[-1].split(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        wait_for_port(cls.port)
        cls.jar = os.path.join(cls.tmp, "jar")
        cls.password = cls.printed["password"].strip()
        cls.curl("/cgi-bin/vekweb",
                 data="_a=l&_s=archive&_u=reader&_nohtml=1&_p=" + quote(cls.password))

    @classmethod
    def tearDownClass(cls):
        if cls.proc is not None and cls.proc.poll() is None:
            os.kill(cls.proc.pid, signal.SIGTERM)
            cls.proc.wait(timeout=10)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        for p in cls.made:
            shutil.rmtree(p, ignore_errors=True)

    @classmethod
    def curl(cls, path, data=None, agent=NETSCAPE, jar=True):
        # An empty agent sends no user agent at all.
        cmd = ["curl", "-s", "-D", "-", "-o", "-", "-H", "User-Agent: " + agent if agent else
               "User-Agent:"]
        if jar:
            cmd += ["-c", cls.jar, "-b", cls.jar]
        if data is not None:
            cmd += ["--data-binary", data]
        out = subprocess.run(cmd + ["http://127.0.0.1:%d%s" % (cls.port, path)], check=True,
                             capture_output=True, timeout=60).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        return int(lines[0].split()[1]), headers, body

    def get(self, query, post=False, **kw):
        if post:
            status, headers, body = self.curl("/cgi-bin/vekweb", data=query, **kw)
        else:
            status, headers, body = self.curl("/cgi-bin/vekweb?" + query, **kw)
        self.assertEqual(200, status)
        return headers, body.decode("latin-1")

    # ---- plain-text answers ---------------------------------------------------------------

    def test_nohtml_search_form(self):
        _, body = self.get("_a=s&_f=Letters&_nohtml=1")
        self.assertEqual(
            "[BEGIN]\nACTION=/cgi-bin/vekweb?_a=d&_f=Letters\nNUMROWS=2\n"
            "DISPLAY_ORDER=[Customer^Sent]\n"
            "ROW=[Customer^[[1^2^4^8^16^32^64^256^1024]^256]^[N^[\"\"]]]\n"
            "ROW=[Sent^[[1^2^4^8^16^32^64^256^1024]^1]^[N^[\"\"]]]\n[END]\n", body)
        # The hostile folder's names stand as they are.
        _, body = self.get("_a=s&_nohtml=1&_f=" + quote(HOSTILE))
        self.assertIn("ACTION=/cgi-bin/vekweb?_a=d&_f=Probe%20%22q%27%20%3Ci%20id%3Dp%3E%3C%2F"
                      "script%3E\n", body)
        self.assertIn("ROW=[Ref \"q' <i id=p>^", body)
        self.assertIn("ROW=[Status</script><script>window.pwn=1</script>^", body)

    def test_nohtml_hit_list(self):
        _, body = self.get("_a=d&_f=Letters&_nohtml=1&Customer=%25&_sf=Customer")
        docs = [line for line in body.splitlines() if line.startswith("DOC=")]
        self.assertTrue(body.startswith("[BEGIN]\nACTION=/cgi-bin/vekweb?_f=Letters&_a=r\n"), body)
        self.assertEqual(["Alder & Finch", "Blue Fjord AS", "Harbour Supplies Ltd",
                          "Northwind Traders"], [d[5:].split("^")[0] for d in docs])
        self.assertTrue(docs[0].endswith("^O]") and docs[2].endswith("^L]"), docs)
        # Descending, and three of four with the warning.
        _, body = self.get("_a=d&_f=Letters&_nohtml=1&Customer=%25&_sf=Customer&_so=D&_mh=3")
        lines = body.splitlines()
        self.assertEqual("MSG=Only 3 documents can be listed for this folder", lines[1])
        self.assertEqual(3, sum(1 for line in lines if line.startswith("DOC=")))
        # The old format carries the whole link and no ACTION line.
        _, body = self.get("_a=d&_f=Letters&_nohtmloldfmt=1&Customer=Blue%25")
        self.assertNotIn("ACTION=", body)
        self.assertIn("DOC=[Blue Fjord AS^20260114^/cgi-bin/vekweb?_f=Letters&_a=r&_d=5000-", body)
        # Values of the hostile folder stand unescaped.
        _, body = self.get("_a=d&_nohtml=1&Ref+%22q%27+%3Ci+id%3Dp%3E=%25&_f=" + quote(HOSTILE))
        self.assertIn("DOC=[</script><script>window.pwn=1</script>^", body)
        # Errors: an unknown field, and more than 32 names.
        _, body = self.get("_a=d&_f=Letters&_nohtml=1&Customer=%25&_df=Nope")
        self.assertIn("MSG=The field 'Nope' was not found in this folder", body)
        _, body = self.get("_a=d&_f=Letters&_nohtml=1&Customer=%25&_sf=" + ",".join(["Sent"] * 33))
        self.assertIn("MSG='Sent' cannot be used for '_sort_field'", body)

    def test_first_family_gets_the_folder_in_a_cookie(self):
        headers, body = self.get("_a=d&_f=Letters&Customer=%25", agent=MSIE)
        self.assertIn("JEXIE=_f=Letters", headers.get("set-cookie", []))
        self.assertNotIn("_f=Letters", body)
        headers, body = self.get("_a=d&_f=Letters&Customer=%25")
        self.assertFalse(any(c.startswith("JEXIE") for c in headers.get("set-cookie", [])))
        self.assertIn("_f=Letters&amp;", body)

    def test_applet_page_per_browser_family(self):
        # Without a user agent the family is not known.
        cases = [(MSIE, True, False, False), (NETSCAPE, False, False, True), ("", True, True, True)]
        for agent, obj, comment, embed in cases:
            headers, body = self.get("_a=XQA2H&_d=abc&_version=2", agent=agent)
            self.assertTrue(headers["content-type"][0].startswith("text/html"), headers)
            self.assertEqual(obj, "<object\n" in body, agent)
            self.assertEqual(comment, "   <comment>\n" in body, agent)
            self.assertEqual(embed, " <embed\n" in body, agent)
            self.assertIn('"XQAfp2Html2.jar"', body)
        _, body = self.get("_a=XQA2H&_d=abc")
        self.assertIn(" <applet codebase=", body)
        self.assertIn('<param name="docid" value="abc">', body)
        _, body = self.get("_a=XQA2H&_nohtml=1&_d=abc")
        self.assertTrue(body.startswith("[BEGIN]\n<html>\n"), body[:200])
        self.assertNotIn("[END]", body)

    # ---- in the browser -------------------------------------------------------------------

    def browser(self):
        if not shutil.which("chromium"):
            self.skipTest("chromium is not installed")
        b = devtools.Chromium()
        self.addCleanup(b.close)
        b.navigate(self.url("/"))
        b.submit({"_u": "reader", "_p": self.password})
        return b

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def test_search_form_and_hit_list_in_the_browser(self):
        b = self.browser()
        b.navigate(self.url("/cgi-bin/vekweb?_a=s&_f=Letters&_dfmt=%25Y-%25m-%25d"))
        self.assertEqual("Letters", b.evaluate("document.querySelector('h3').textContent"))
        names = b.evaluate("[...document.frmXQSearch.elements].map(e => e.name + '=' + e.type)")
        for field in ("_dfmt=hidden", "_f=hidden", "_a=hidden", "Customer=text", "Sent=text",
                      "_version=hidden"):
            self.assertIn(field, names)
        self.assertEqual("%Y-%m-%d", b.evaluate("document.frmXQSearch._dfmt.value"))
        b.submit({"Customer": "%"}, form=0)
        rows = b.evaluate("[...document.querySelectorAll('table tr')].slice(1).map("
                          "r => [...r.querySelectorAll('td')].map(c => c.textContent.trim()))")
        self.assertEqual(4, len(rows), rows)
        customers = sorted(r[-2] for r in rows)
        self.assertEqual(["Alder & Finch", "Blue Fjord AS", "Harbour Supplies Ltd",
                          "Northwind Traders"], customers)
        # Each link's id is its row's entry of ids[], and names the folder.
        links = b.evaluate("[...document.querySelectorAll('td a[href*=\"_a=r\"]')].map(a => "
                           "[a.closest('tr').rowIndex - 1, new URL(a.href).searchParams.get('_d'),"
                           " new URL(a.href).searchParams.get('_f')])")
        self.assertEqual(8, len(links))
        for row, doc_id, folder in links:
            self.assertEqual(b.evaluate("ids[%d]" % row), doc_id)
            self.assertEqual("Letters", folder)
        # Only a type with an extension has one in its links: the PDF document's type here.
        with_ext = b.evaluate("[...new Set([...document.links].filter(a => a.href.includes("
                              "'_ext=')).map(a => a.closest('tr').cells[1].textContent.trim()))]")
        self.assertEqual(["Northwind Traders"], with_ext)
        # The note window gets its form, the row's id as a value.
        form = b.evaluate(
            "(() => { const f = document.createElement('iframe'); document.body.appendChild(f);"
            " window.open = () => f.contentWindow; add_note(1);"
            " const n = f.contentDocument.forms[0];"
            " return [n.method, n._function.value, n._folder.value, n._docid.value === ids[1],"
            "  n._text.rows, n._text.cols, [...n.querySelectorAll('input[name=_perm]')]"
            "  .map(r => r.value + (r.checked ? '*' : '')).join(',')]; })()")
        self.assertEqual(["post", "a", "Letters", True, 5, 50], form[:6])
        self.assertTrue(form[6].startswith("0*"), form)
        self.assertEqual("undefined", b.evaluate("typeof window.pwn"))

    def load(self, b, fields):
        """Opens the gateway's answer to `fields` (name -> value): posted from a page of the
        site, so that the values reach the gateway whole (lighttpd refuses control characters
        in a URL); a value of bytes goes in the URL as it stands."""
        if any(isinstance(v, bytes) for v in fields.values()):
            b.navigate(self.url("/cgi-bin/vekweb?" + "&".join(
                "%s=%s" % (quote(k), quote(v)) for k, v in fields.items())))
            return
        b.navigate(self.url("/"))
        b.events = [e for e in b.events if e["method"] != "Page.loadEventFired"]
        b.evaluate("(() => { const f = document.createElement('form'); f.method = 'post';"
                   " f.action = '/cgi-bin/vekweb';"
                   " for (const [k, v] of Object.entries(%s)) { const i ="
                   " document.createElement('input'); i.type = 'hidden'; i.name = k;"
                   " i.value = v; f.appendChild(i); }"
                   " document.body.appendChild(f); f.submit(); })()" % json.dumps(fields))
        b.wait_event("Page.loadEventFired")

    def check_clean(self, b, fields, what):
        if isinstance(fields, str):
            b.navigate(fields)
        else:
            self.load(b, fields)
        self.assertIsNone(b.evaluate("document.getElementById('p') && 'element'"), what)
        self.assertEqual("undefined", b.evaluate("typeof window.pwn"), what)
        # No element carries an event handler attribute.
        self.assertEqual(0, b.evaluate("[...document.querySelectorAll('*')].filter(e => "
                                       "[...e.attributes].some(a => a.name.startsWith('on') && "
                                       "!/^(view_doc|view_notes|add_note|server_print|"
                                       "getHistoryDelayed)\\(/.test(a.value) && "
                                       "a.value !== 'history.back();')).length"), what)
        return b

    def test_injection_probes(self):
        b = self.browser()
        echoed = ["_dfmt", "_h", "_frm", "_afp", "_line", "_email", "_meta", "_version"]
        for label, probe, echo in PROBES:
            q = quote(probe)
            for page in ("s", "d"):
                fields = {"_f": "Letters", "Customer": "%", "_a": page}
                fields.update((n, probe) for n in echoed)
                self.check_clean(b, fields, (label, page))
                if echo is not None:
                    # Each echoed value stands whole in its hidden field.
                    shown = {"s": ("_dfmt", "_h", "_afp", "_line", "_email", "_meta"),
                             "d": ("_dateformat", "_html", "_afp", "_line", "_email", "_meta",
                                   "_version")}[page]
                    for n in shown:
                        self.assertEqual(echo, b.evaluate(
                            "(document.querySelector('input[name=%s]') || {}).value" % n),
                            (label, page, n, b.evaluate("document.body.innerText")[:300]))
            for item in ("_f", "_df", "_sf", "Customer", "CustomerOP", "Customer2", "_a"):
                fields = {"_a": "d", "_f": "Letters", "Customer": "%"}
                if item == "Customer2":
                    fields["CustomerOP"] = "1024"
                fields[item] = probe
                self.check_clean(b, fields, (label, item))
            # The probe as the browser's user agent.
            if isinstance(probe, str) and "\r" not in probe:
                b.call("Network.setUserAgentOverride", {"userAgent": probe})
                for page in ("s", "d"):
                    self.check_clean(b, {"_f": "Letters", "Customer": "%", "_a": page},
                                     (label, "agent", page))
                    self.assertEqual(probe, b.evaluate("navigator.userAgent"))
                b.call("Network.setUserAgentOverride", {"userAgent": NETSCAPE})
            # Headers: nothing of the probe's making, in the query or the user agent.
            for agent in (NETSCAPE, probe if isinstance(probe, str) and "\r" not in probe
                          else NETSCAPE):
                headers, _ = self.get("_a=d&_f=Letters&Customer=%25&_h=" + q + "&_afp=" + q,
                                      post=True, agent=agent)
                self.assertFalse(any("pwn" in v for vs in headers.values() for v in vs), label)
            headers, _ = self.get("_a=d&Customer=%25&_f=" + q, post=True, agent=MSIE)
            self.assertFalse(any("pwn" in v for vs in headers.values() for v in vs), label)
        # The hostile folder: its name, criteria, choices and values show as text.
        folder = quote(HOSTILE)
        b = self.check_clean(b, self.url("/cgi-bin/vekweb?_a=s&_f=" + folder), "hostile form")
        self.assertEqual(HOSTILE, b.evaluate("document.querySelector('h3').textContent"))
        labels = b.evaluate("[...document.querySelectorAll('b')].map(e => e.textContent)")
        self.assertIn("Ref \"q' <i id=p>", labels)
        self.assertIn("Status</script><script>window.pwn=1</script>", labels)
        options = b.evaluate(
            "[...document.querySelectorAll('option')].map(o => o.textContent.trim())")
        self.assertIn("<i id=p>open</i>", options)
        self.assertIn("\"';window.pwn=1;//", options)
        self.check_clean(b, self.url("/cgi-bin/vekweb?_a=d&Ref+%22q%27+%3Ci+id%3Dp%3E=%25&_f=" +
                                     folder), "hostile list")
        cells = b.evaluate("document.body.innerText")
        self.assertIn("</script><script>window.pwn=1</script>", cells)
        self.assertIn(HOSTILE, cells)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
