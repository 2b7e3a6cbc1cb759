"""The gateway behind lighttpd: requests that need no archive server, through curl."""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lighttpd_harness import Lighttpd  # noqa: E402
import devtools  # noqa: E402

ARGS = None
LOCALE = "/opt/varnel/www/locale"


class InstalledLocale:
    """The gateway's fixed locale directory for the length of the run, from the build tree;
    only what this run made is removed."""

    def __enter__(self):
        self.made = []
        for d in ("/opt/varnel", "/opt/varnel/www"):
            if not os.path.isdir(d):
                os.mkdir(d, 0o755)
                self.made.insert(0, d)
        if not os.path.lexists(LOCALE):
            os.symlink(os.path.abspath(ARGS.locale), LOCALE)
            self.made.insert(0, LOCALE)
        return self

    def __exit__(self, *exc):
        for p in self.made:
            if os.path.islink(p):
                os.unlink(p)
            else:
                os.rmdir(p)


class GatewayOverHttp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.locale = InstalledLocale().__enter__()
        cls.httpd = Lighttpd(ARGS.vekweb, "[configuration]\nCacheDir={cache}\n",
                             extra_cgi_dirs=("/broken/",))

    @classmethod
    def tearDownClass(cls):
        cls.httpd.stop()
        cls.locale.__exit__(None, None, None)

    QUERY = "_s=host&_u=bob&_p=pw&_a=LOGON"

    def test_function_names_compare_exactly(self):
        for data in (None, self.QUERY):
            path = "/cgi-bin/vekweb" + ("?" + self.QUERY if data is None else "")
            status, headers, body = self.httpd.curl(path, data=data)
            self.assertEqual(200, status, self.httpd.error_log())
            self.assertEqual(["text/html; charset=UTF-8"], headers["content-type"])
            self.assertIn(b"The function &#39;LOGON&#39; was not found", body)
            # The password of the query never comes back in the page.
            self.assertNotIn(b"pw", body.replace(b"Portavel", b""))

    def test_head_is_refused(self):
        status, headers, body = self.httpd.curl("/cgi-bin/vekweb?" + self.QUERY, head=True)
        self.assertEqual(200, status)
        self.assertEqual(b"", body.strip())
        get = self.httpd.curl("/cgi-bin/vekweb", data=self.QUERY)[2]
        # The refusal page differs in length from the dispatched one.
        self.assertNotEqual(str(len(get)), headers["content-length"][0])

    def test_start_up_failure_still_answers(self):
        status, headers, body = self.httpd.curl("/broken/vekweb?" + self.QUERY)
        self.assertIn(b"Unable to initialize environment", body)
        self.assertEqual(["text/html; charset=UTF-8"], headers["content-type"])


class LogonOverHttp(unittest.TestCase):
    """A logon against the tests' archive server, then requests carried by the cookies."""

    FOLDERS = b'FOLDER=[Bills^""]\nFOLDER=[Letters^Sent letters]\n'

    @classmethod
    def setUpClass(cls):
        cls.locale = InstalledLocale().__enter__()
        cls.archive = subprocess.Popen([ARGS.archive], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        cls.port = int(cls.archive.stdout.readline())
        ini = ("[configuration]\nCacheDir={cache}\n"
               "[security]\nCookieKeyFile={top}/cookie.key\n"
               "[@SRV@_archive]\nHOST=127.0.0.1\nPORT=%d\n" % cls.port)
        cls.httpd = Lighttpd(ARGS.vekweb, ini)
        key = os.path.join(cls.httpd.top, "cookie.key")
        with open(os.open(key, os.O_CREAT | os.O_WRONLY, 0o600), "w") as f:
            f.write("0123456789abcdef" * 4 + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.httpd.stop()
        cls.archive.stdin.close()
        cls.archive.wait()
        cls.locale.__exit__(None, None, None)

    def counts(self):
        self.archive.stdin.write("?\n")
        self.archive.stdin.flush()
        logons, logoffs, _ = self.archive.stdout.readline().split()
        return int(logons), int(logoffs)

    def password_changes(self):
        self.archive.stdin.write("?\n")
        self.archive.stdin.flush()
        return int(self.archive.stdout.readline().split()[2])

    def state(self, ext):
        name = "127.0.0.1%d_bob_99.%s" % (self.port, ext)
        return os.path.exists(os.path.join(self.httpd.cache, name))

    def logon(self):
        return self.httpd.curl("/cgi-bin/vekweb",
                               data="_a=l&_s=archive&_u=bob&_p=secret&_nohtml=1")

    def test_logon_state_and_logoff(self):
        before = self.counts()
        status, headers, body = self.logon()
        self.assertEqual(200, status, self.httpd.error_log())
        self.assertEqual(b"[BEGIN]\nACTION=/cgi-bin/vekweb?_a=s\n" + self.FOLDERS + b"[END]\n",
                         body)
        cookies = {c.split("=", 1)[0]: c for c in headers["set-cookie"]}
        self.assertIn("JEXQS", cookies)
        self.assertIn("JEXLOGID", cookies)
        self.assertIn("HttpOnly", cookies["JEXQS"])
        self.assertNotIn("secret", cookies["JEXQS"])
        self.assertTrue(self.state("srv") and self.state("fnm"))
        self.assertEqual((before[0] + 1, before[1]), self.counts())

        # The next request with the cookies is served from the state files.
        status, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_nohtml=1")
        self.assertEqual(b"[BEGIN]\n" + self.FOLDERS + b"[END]\n", body)
        self.assertEqual((before[0] + 1, before[1]), self.counts())

        # Bob's name and log id without his password get nothing of his state.
        stranger = os.path.join(self.httpd.top, "stranger.txt")
        _, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_s=archive&_u=bob&_nohtml=1",
                                     jar=stranger, cookie="JEXLOGID=99")
        self.assertNotIn(b"FOLDER=", body)
        self.assertEqual(before[1], self.counts()[1])
        self.assertTrue(self.state("srv"))

        # The owner's logoff ends the logon at the server and removes the state.
        _, headers, body = self.httpd.curl("/cgi-bin/vekweb?_a=f&_nohtml=1")
        self.assertEqual(b"[BEGIN]\nUser logged off!\n[END]\n", body)
        self.assertEqual(before[1] + 1, self.counts()[1])
        self.assertFalse(self.state("srv") or self.state("fnm"))

    def test_concurrent_requests_share_one_cache(self):
        self.logon()
        before = self.counts()
        jar_copy = os.path.join(self.httpd.top, "shared.txt")
        with open(self.httpd.jar) as src, open(jar_copy, "w") as dst:
            dst.write(src.read())

        def one(_):
            return self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_nohtml=1",
                                   jar=os.devnull, cookie=jar_copy)[2]

        with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
            bodies = list(pool.map(one, range(64)))
        for body in bodies:
            self.assertEqual(b"[BEGIN]\n" + self.FOLDERS + b"[END]\n", body)
        # Every state file is still whole: the next request restores it without a logon.
        self.assertEqual(b"[BEGIN]\n" + self.FOLDERS + b"[END]\n", one(0))
        self.assertEqual(before, self.counts())

    def test_logoff_item_after_a_request(self):
        self.logon()
        before = self.counts()
        _, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_nohtml=1&_logoff=1")
        self.assertEqual(b"[BEGIN]\n" + self.FOLDERS + b"[END]\n", body)
        self.assertEqual((before[0], before[1] + 1), self.counts())
        self.assertFalse(self.state("srv") or self.state("fnm"))

    def test_folders_by_name(self):
        self.logon()
        before = self.counts()
        taxes = b'FOLDER=[Taxes^Tax returns]\n'
        # In order: a name already listed and one the archive does not know leave the list as
        # it is; a name the archive knows joins the list.
        for criteria, folders in (("Letters", self.FOLDERS), ("Nothing", self.FOLDERS),
                                  ("Taxes", self.FOLDERS + taxes)):
            _, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_nohtml=1&_criteria="
                                         + criteria)
            self.assertEqual(b"[BEGIN]\n" + folders + b"[END]\n", body, criteria)
        self.assertEqual(before, self.counts())

    def test_password_change(self):
        self.logon()
        changes = self.password_changes()

        # Without a new password nothing is asked of the archive.
        _, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=chgpassword&_nohtml=1")
        self.assertEqual(
            b"[ERROR]\nID=2171\nMSG=The argument '_new_password' was not specified\n", body)
        self.assertEqual(changes, self.password_changes())

        # A change the archive takes answers the folder list and renews the password cookie;
        # the next request is restored without a logon.
        self.logon()
        before = self.counts()
        jexqs = self.cookie_value("JEXQS")
        _, headers, body = self.httpd.curl("/cgi-bin/vekweb", data="_a=c&_np=fresh99&_nohtml=1")
        self.assertEqual(b"[BEGIN]\nACTION=/cgi-bin/vekweb?_a=s\n" + self.FOLDERS + b"[END]\n",
                         body, self.httpd.error_log())
        self.assertEqual(changes + 1, self.password_changes())
        self.assertNotIn("fresh99", " ".join(headers["set-cookie"]))
        self.assertNotEqual(jexqs, self.cookie_value("JEXQS"))
        _, _, body = self.httpd.curl("/cgi-bin/vekweb?_a=getFolders&_nohtml=1")
        self.assertEqual(b"[BEGIN]\n" + self.FOLDERS + b"[END]\n", body)
        self.assertEqual(before, self.counts())

        # A password below the system's minimum is refused with its reason and never sent.
        _, _, body = self.httpd.curl("/cgi-bin/vekweb", data="_a=c&_np=short&_nohtml=1")
        self.assertEqual(b"[ERROR]\nID=2108\n"
                         b"MSG=The new password must contain at least 6 characters\n", body)
        self.assertEqual(changes + 1, self.password_changes())

    def cookie_value(self, name):
        with open(self.httpd.jar) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) == 7 and fields[5] == name:
                    return fields[6]
        return None

    @unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
    def test_browser_logon(self):
        with open(os.path.join(self.httpd.docroot, "logon.html"), "w") as f:
            f.write('<!DOCTYPE html><html><head><title>Logon</title></head><body>'
                    '<form method="post" action="/cgi-bin/vekweb">'
                    '<input type="hidden" name="_a" value="l">'
                    '<input type="hidden" name="_s" value="archive">'
                    '<input name="_u"><input type="password" name="_p">'
                    '<input type="submit"></form></body></html>')
        browser = devtools.Chromium()
        try:
            browser.navigate(self.httpd.url("/logon.html"))
            browser.submit({"_u": "bob", "_p": "secret"})
            text = browser.evaluate("document.body.innerText")
            self.assertIn("Letters", text, self.httpd.error_log())
            self.assertIn("Bills", text)
            # The browser holds the logon's cookies, but the page's scripts cannot read the
            # password's.
            cookies = browser.cookies()
            self.assertTrue(cookies["JEXQS"]["httpOnly"])
            self.assertIn("JEXLOGID", cookies)
            self.assertNotIn("JEXQS", browser.evaluate("document.cookie"))
        finally:
            browser.close()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--vekweb", required=True)
    p.add_argument("--locale", required=True)
    p.add_argument("--archive", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
