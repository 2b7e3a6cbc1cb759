"""Writes the gateway's hit-list icons as small 16x16 GIF files into the given directory: a
page outline, with a pencil mark for the note icons and greyed for the disabled ones."""

import os
import struct
import sys

NAMES = {
    # name: (draws a note mark, disabled)
    "stesk_vd.gif": (False, False),
    "stesk_vdd.gif": (False, True),
    "stesk_va.gif": (True, False),
    "stesk_vad.gif": (True, True),
    "stesk_aa.gif": (True, False),
    "stesk_aad.gif": (True, True),
    "stesk_att.gif": (False, False),
    "tesk_att.gif": (False, False),
}


def pixels(note, disabled):
    ink = 2 if disabled else 1
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            edge = (x in (3, 12) and 1 <= y <= 14) or (y in (1, 14) and 3 <= x <= 12)
            text = y in (4, 6, 8, 10) and 5 <= x <= 10
            mark = note and x + y == 20 and 8 <= x <= 14
            row.append(ink if edge or text or mark else 0)
        rows.append(row)
    return [p for r in rows for p in r]


def gif(data):
    # Literal codes only, 8 bits wide, with a clear code before the table would widen them.
    palette = bytes([255, 255, 255, 0, 0, 128, 160, 160, 160]) + bytes(3 * 125)
    codes, clear, end = [], 128, 129
    for i, p in enumerate(data):
        if i % 120 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    stream = bytes(codes)
    blocks = b"".join(bytes([len(stream[i:i + 255])]) + stream[i:i + 255]
                      for i in range(0, len(stream), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", 16, 16, 0xF6, 0, 0) + palette +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, 16, 16, 0) + b"\x07" + blocks + b"\x00;")


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for name, (note, disabled) in NAMES.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(gif(pixels(note, disabled)))


if __name__ == "__main__":
    main(sys.argv[1])
