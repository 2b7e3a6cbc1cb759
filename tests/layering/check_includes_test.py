#!/usr/bin/env python3
"""The include checker over small trees: a clean tree passes, and each way of breaking the
layers (a forbidden edge, in quotes or angle brackets, from a file of any suffix; an up-call
through an unnamed header; another unit's private header; an unowned public header; an upward
edge in the table itself; a unit the table does not know; a call upwards to a function no
up-call line lists) fails with a line that names it."""

import contextlib
import io
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "layering"))
import check_includes  # noqa: E402

TABLE = """\
[layers]
os
xdr
cs/records
cs/transport
cs/client
cs/requests
[outside]
tests
[headers]
arcos.h       os
arcxdr.h      xdr
arcrecs.h     cs/records
arcxport.h    cs/transport
arccs.h       cs/requests
[edges]
xdr: os
cs/records: os xdr
cs/transport: cs/records
cs/client: os cs/records cs/transport
cs/requests: cs/records
[up-calls]
cs/client -> arccs.h: ArcCS_IsCancelled
cs/client => cs/requests: ArcCS_DocFree
"""

# A tree whose every include the table allows.
CLEAN = {
    "inc/arcos.h": "",
    "inc/arcxdr.h": '#include "arcos.h"\n',
    "inc/arcrecs.h": '#include "arcxdr.h"\n// The request layer defines ArcCS_DocFree.\n'
                     'void ArcCS_DocFree(void* doc);\n',
    "inc/arccs.h": '#include "arcrecs.h"\nint ArcCS_IsCancelled(void* srvr);\n'
                   'int ArcCS_Logon(void* srvr);\n',
    "cs/include/arcxport.h": '#include "arcrecs.h"\n',
    "os/files.cc": '#include <cstdio>\n#include "arcos.h"\n#include "os_internal.h"\n',
    "os/os_internal.h": "",
    "xdr/stream.cc": '#include "arcxdr.h"\n',
    "cs/records/user.cc": '#include "arcrecs.h"\n',
    "cs/transport/send.cc": '#include "arcxport.h"\n#include "transport/internal.h"\n',
    "cs/transport/internal.h": "",
    "cs/client/driver.cc": '#include "arcxport.h"\n#include "arccs.h"\n#include "arcos.h"\n'
                           "int Cancelled(void* s) { return ArcCS_IsCancelled(s); }\n"
                           "// The caller runs ArcCS_Logon first.\n"
                           'const char* kName = "ArcCS_Logon";\n'
                           "void Drop(void* doc) { ArcCS_DocFree(doc); }\n",
    "cs/requests/cancel.cc": '#include "arccs.h"\nint ArcCS_IsCancelled(void* srvr) {\n'
                             "  return srvr != 0;\n}\n",
    "cs/requests/doc.cc": '#include "arcrecs.h"\nvoid ArcCS_DocFree(void* doc) {}\n',
}


def build(root, files, table):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    (root / "edges.txt").write_text(table)


class CheckIncludes(unittest.TestCase):
    def run_case(self, extra=None, table_edit=None):
        with tempfile.TemporaryDirectory() as d:
            root = Path(d)
            table = TABLE
            if table_edit:
                old, new = table_edit
                self.assertIn(old, table)
                table = table.replace(old, new)
            build(root, {**CLEAN, **(extra or {})}, table)
            errors, _ = check_includes.check(root, root / "edges.txt")
            return errors

    def test_reports_each_way_of_breaking_the_layers(self):
        cases = [
            ("a clean tree", {}, None, None),
            ("the runtime includes a request header",
             {"os/files.cc": '#include "arccs.h"\n'}, None,
             'os/files.cc:1: os may not include "arccs.h" of cs/requests'),
            ("an up-call from a unit that has none",
             {"cs/transport/send.cc": '#include "arccs.h"\n'}, None,
             'cs/transport may not include "arccs.h"'),
            ("an up-call through a header the table does not name",
             {"inc/arcreqs.h": "", "cs/client/driver.cc": '#include "arcreqs.h"\n'},
             ("arccs.h       cs/requests", "arccs.h       cs/requests\narcreqs.h cs/requests"),
             'cs/client may not include "arcreqs.h" of cs/requests'),
            ("another unit's private header",
             {"cs/client/driver.cc": '#include "transport/internal.h"\n'}, None,
             'cs/client includes "transport/internal.h", a private header of cs/transport'),
            ("a public header no layer owns", {"inc/arcnew.h": ""}, None,
             "inc/arcnew.h: no layer owns this header"),
            ("a table entry for a header that is gone", {},
             ("[edges]", "arcgone.h os\n[edges]"), "names arcgone.h, which no public directory"),
            ("an include found nowhere", {"xdr/stream.cc": '#include "missing.h"\n'}, None,
             '"missing.h" is found on no include path of xdr'),
            ("an upward edge in the table", {}, ("xdr: os", "xdr: os\nos: xdr"),
             "edge os -> xdr does not point down the layers"),
            ("an up-call line that points down", {},
             ("[up-calls]", "[up-calls]\ncs/requests -> arcrecs.h: ArcXDR_ArcUser"),
             "cs/requests -> arcrecs.h (cs/records) is no up-call"),
            ("a new cs/ sub-directory the table does not place",
             {"cs/params/parms.cc": '#include "arcrecs.h"\n'}, None,
             "cs/params/: a sub-directory the table places on no layer"),
            ("a new library directory the table does not place",
             {"sadb/CMakeLists.txt": "", "sadb/db.cc": ""}, None,
             "sadb/: a directory with a build that the table places on no layer"),
            ("a project header in angle brackets",
             {"os/files.cc": "#include <arccs.h>\n"}, None,
             'os/files.cc:1: os may not include "arccs.h" of cs/requests'),
            ("another unit's private header in angle brackets",
             {"cs/client/driver.cc": "#include <transport/internal.h>\n"}, None,
             'cs/client includes "transport/internal.h", a private header of cs/transport'),
            *[(f"a source ending in {suffix}",
               {f"cs/transport/tables{suffix}": '#include "arccs.h"\n'}, None,
               f'cs/transport/tables{suffix}:1: cs/transport may not include "arccs.h"')
              for suffix in (".inc", ".ipp", ".tcc", ".hh", ".cxx")],
            ("a file of any suffix that a library includes",
             {"xdr/stream.cc": '#include "arcxdr.h"\n#include "codes.def"\n',
              "xdr/codes.def": '#include "arccs.h"\n'}, None,
             'xdr/codes.def:1: xdr may not include "arccs.h" of cs/requests'),
            ("an up-call to a function its line does not list",
             {"cs/client/logon.cc":
              '#include "arccs.h"\nint L(void* s) { return ArcCS_Logon(s); }\n'},
             None, "cs/client/logon.cc:2: cs/client calls ArcCS_Logon of arccs.h, which its "
             "up-call line does not list"),
            ("an up-call line naming a function the header does not declare", {},
             ("arccs.h: ArcCS_IsCancelled", "arccs.h: ArcCS_IsCancelled ArcCS_Gone"),
             "cs/client -> arccs.h names ArcCS_Gone, which arccs.h does not declare"),
            ("a call to what a unit above defines, without a link-only line", {},
             ("cs/client => cs/requests: ArcCS_DocFree\n", ""),
             "cs/client/driver.cc:7: cs/client calls ArcCS_DocFree, which cs/requests above it "
             "defines"),
            ("a call upwards through no header at all",
             {"xdr/stream.cc":
              '#include "arcxdr.h"\nint S(void* s) { return ArcCS_IsCancelled(s); }\n'},
             None, "xdr/stream.cc:2: xdr calls ArcCS_IsCancelled, which cs/requests above it"),
            ("a link-only line naming a function the unit above does not define",
             {"inc/arcrecs.h": "void ArcCS_DocFree(void* doc);\nvoid ArcCS_DocCopy(void* doc);\n"},
             ("=> cs/requests: ArcCS_DocFree", "=> cs/requests: ArcCS_DocFree ArcCS_DocCopy"),
             "cs/client => cs/requests names ArcCS_DocCopy, which cs/requests does not define"),
            ("a link-only line naming a function no reachable header declares",
             {"cs/requests/doc.cc": "void ArcCS_DocFree(void* doc) {}\nvoid ArcCS_DocKeep() {}\n"},
             ("=> cs/requests: ArcCS_DocFree", "=> cs/requests: ArcCS_DocFree ArcCS_DocKeep"),
             "names ArcCS_DocKeep, which no header cs/client may include declares"),
            ("a link-only line that points down", {},
             ("[up-calls]", "[up-calls]\ncs/requests => cs/records: ArcXDR_ArcUser"),
             "cs/requests => cs/records is no up-call"),
            ("tests include whatever they drive",
             {"tests/cs/t.cc": '#include "arccs.h"\n#include "../../cs/transport/internal.h"\n'},
             None, None),
        ]
        for name, extra, table_edit, expected in cases:
            with self.subTest(name):
                errors = self.run_case(extra, table_edit)
                if expected is None:
                    self.assertEqual([], errors)
                else:
                    self.assertTrue(any(expected in e for e in errors),
                                    f"expected '{expected}' among {errors}")

    def test_exit_status_says_whether_the_layering_holds(self):
        for extra, status in [({}, 0), ({"os/files.cc": '#include "arccs.h"\n'}, 1)]:
            with self.subTest(status=status), tempfile.TemporaryDirectory() as d:
                root = Path(d)
                build(root, {**CLEAN, **extra}, TABLE)
                with contextlib.redirect_stdout(io.StringIO()), \
                        contextlib.redirect_stderr(io.StringIO()):
                    rc = check_includes.main(["--root", d, "--table", str(root / "edges.txt")])
                self.assertEqual(status, rc)


if __name__ == "__main__":
    unittest.main()
