"""The gateway behind lighttpd: requests that need no archive server, through curl."""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lighttpd_harness import Lighttpd  # noqa: E402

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


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--vekweb", required=True)
    p.add_argument("--locale", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
