#!/usr/bin/env python3
"""Makes line data from real text for the line-data engine tests.

A Debian licence text paginated by coreutils pr (66-line pages, and with form feeds), written
with ANSI and machine carriage control, as 'F', 'V' and 'S' records, in ASCII and in code page
037 (Python's own cp037 codec); and a Japanese text in code page 939 through glibc's iconv.
What went in (the pr output, the Japanese text) is written beside the data as the expected
output.

usage: make_linedata.py OUTDIR
"""
import os
import subprocess
import sys

LICENCE = "/usr/share/common-licenses/GPL-3"
PAGE = 66

# The opening of the Iroha and a few plain sentences, in both scripts and with ASCII mixed in.
JAPANESE = """いろはにほへと ちりぬるを
わかよたれそ つねならむ
うゐのおくやま けふこえて
あさきゆめみし ゑひもせす
日本語の文書を表示します。
第1章 ABC 123 テスト
"""


def pr(*args):
    return subprocess.run(["pr", "-l", str(PAGE), "-h", "GPL-3", "--date-format=fixed", *args,
                           LICENCE], check=True, capture_output=True).stdout.decode("ascii")


def pages_of(text):
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [lines[i:i + PAGE] for i in range(0, len(lines), PAGE)]


def ansi_records(pages):
    """Each page starts with '1'; up to two blank lines before a line fold into '0' and '-'."""
    out = []
    for page in pages:
        first = True
        blanks = 0
        for line in page:
            if line == "" and not first:
                blanks += 1
                if blanks == 3:
                    out.append(" ")
                    blanks = 2
                continue
            if first:
                out.append("1" + line)
                first = False
            else:
                out.append({0: " ", 1: "0", 2: "-"}[blanks] + line)
            blanks = 0
        out.extend([" "] * blanks)
    return [r.encode("ascii") for r in out]


def machine_records(pages):
    """Up to two blank lines after a line fold into 0x11 and 0x19; the last line of a page but
    the last is 0x89 (new page after)."""
    out = []
    for p, page in enumerate(pages):
        last_page = p == len(pages) - 1
        i, n = 0, len(page)
        while i < n:
            if i == n - 1:
                out.append((0x09 if last_page else 0x89, page[i]))
                i += 1
                continue
            k = 0
            while k < 2 and i + 1 + k < n - 1 and page[i + 1 + k] == "":
                k += 1
            out.append(({0: 0x09, 1: 0x11, 2: 0x19}[k], page[i]))
            i += 1 + k
    return out


def encode(text, ebcdic):
    return text.encode("cp037") if ebcdic else text.encode("ascii")


def write_records(path, records, fmt, delim=b""):
    with open(path, "wb") as f:
        if fmt == "F":
            width = max(len(r) for r in records)
            for r in records:
                f.write(r + b"\0" * (width - len(r)))
        elif fmt == "V":
            for r in records:
                f.write(len(r).to_bytes(2, "big") + r)
        else:
            for r in records:
                f.write(r + delim)
    if fmt == "F":
        return max(len(r) for r in records)
    return 0


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    plain = pr()
    formfeed = pr("-f")
    with open(os.path.join(outdir, "pr.txt"), "w") as f:
        f.write(plain)
    with open(os.path.join(outdir, "pr_f.txt"), "w") as f:
        f.write(formfeed)
    pages = pages_of(plain)
    index = []
    for ebcdic in (False, True):
        enc = "037" if ebcdic else "ascii"
        cr_lf = b"\x0d\x25" if ebcdic else b"\r\n"
        lf = b"\x25" if ebcdic else b"\n"
        forms = {
            "A": [encode(r.decode(), ebcdic) for r in ansi_records(pages)],
            "M": [bytes([cc]) + encode(t, ebcdic) for cc, t in machine_records(pages)],
            "N": [encode(l, ebcdic) for l in plain.split("\n")[:-1]],
            "FF": [encode(l, ebcdic) for l in formfeed.split("\n")[:-1]],
        }
        for cc, records in forms.items():
            for fmt, delim, dtext in (("F", b"", ""), ("V", b"", ""), ("S", cr_lf, ""),
                                      ("S", lf, "25" if ebcdic else "0A")):
                if ebcdic and fmt == "S" and dtext == "":
                    dtext = "0D25"
                name = "%s_%s%s_%s.dat" % (cc, fmt, dtext, enc)
                reclen = write_records(os.path.join(outdir, name), records, fmt, delim)
                index.append("%s %s %s %s %d %s\n" % (name, cc, fmt, dtext or "-", reclen, enc))
    with open(os.path.join(outdir, "index.txt"), "w") as f:
        f.writelines(index)
    with open(os.path.join(outdir, "ja.txt"), "w", encoding="utf-8") as f:
        f.write(JAPANESE)
    lines = JAPANESE.split("\n")[:-1]
    with open(os.path.join(outdir, "ja_939_V.dat"), "wb") as f:
        for line in lines:
            data = subprocess.run(["iconv", "-f", "UTF-8", "-t", "IBM939"], input=line.encode(),
                                  check=True, capture_output=True).stdout
            f.write(len(data).to_bytes(2, "big") + data)


if __name__ == "__main__":
    main()
