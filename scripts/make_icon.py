#!/usr/bin/python3
"""Build resources/windows/icon.ico from resources/img/icon.svg.

Usage:
    make_icon.py [--svg FILE] [--out FILE]

ImageMagick rasterises the SVG; the ICO container is written here so that
each entry has exactly the layout Windows' shell and the resource compilers
expect: sizes up to 128 as 32-bit BGRA DIBs with an AND mask (XP-era
readers ignore PNG entries), 256 as PNG (a 256 DIB would cost 256 KiB).
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

DIB_SIZES = [16, 24, 32, 48, 64, 72, 96, 128]
PNG_SIZE = 256
# Rendered once this large and scaled down, so small sizes get proper
# area-averaged anti-aliasing instead of the renderer's own coverage.
MASTER = 1024
# Plain area averaging: Lanczos rings (halos, stray faint pixels around the
# shield at 16 and 24 px) and Triangle is visibly softer.
FILTER = "Box"


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def magick():
    # Prefer the real binary over any wrapper earlier on PATH.
    for exe in ("/usr/bin/convert", shutil.which("convert")):
        if exe and os.path.exists(exe):
            return exe
    sys.exit("ImageMagick's convert is needed (apt-get install imagemagick)")


def run(*args):
    return subprocess.run([magick()] + [str(a) for a in args], check=True,
                          stdout=subprocess.PIPE).stdout


def svg_width(path):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    return float(root.get("viewBox").split()[2])


def render_master(svg, tmp):
    out = os.path.join(tmp, "master.png")
    density = 72.0 * MASTER / svg_width(svg)
    run("-background", "none", "-density", "%.4f" % density, svg,
        "-resize", "%dx%d!" % (MASTER, MASTER), "PNG32:" + out)
    return out


def rgba(master, size):
    data = run(master, "-filter", FILTER, "-resize", "%dx%d!" % (size, size),
               "-depth", "8", "RGBA:-")
    if len(data) != size * size * 4:
        sys.exit("unexpected raster size for %d px" % size)
    return data


def png(master, size, tmp):
    out = os.path.join(tmp, "icon%d.png" % size)
    # -strip drops the date chunks so the ICO is byte-identical on rebuild.
    run(master, "-filter", FILTER, "-resize", "%dx%d!" % (size, size),
        "-strip", "-define", "png:exclude-chunks=date,time", "-depth", "8", "PNG32:" + out)
    with open(out, "rb") as fh:
        return fh.read()


def dib(pixels, size):
    # Rows go bottom-up; the header height counts the XOR bitmap and the
    # AND mask together, hence 2 * size.
    rows = [pixels[y * size * 4:(y + 1) * size * 4] for y in range(size)]
    xor = bytearray()
    for row in reversed(rows):
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            xor += bytes((b, g, r, a)) if a else bytes(4)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def write_ico(entries, path):
    # entries: list of (size, image bytes)
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    blobs = b""
    for size, blob in entries:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs += blob
    with open(path, "wb") as fh:
        fh.write(directory + blobs)


def main():
    root = repo_root()
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--svg", default=os.path.join(root, "resources", "img", "icon.svg"))
    ap.add_argument("--out", default=os.path.join(root, "resources", "windows", "icon.ico"))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="zvicon-") as tmp:
        master = render_master(args.svg, tmp)
        entries = [(s, dib(rgba(master, s), s)) for s in DIB_SIZES]
        entries.append((PNG_SIZE, png(master, PNG_SIZE, tmp)))
    write_ico(entries, args.out)
    print("%s: %s" % (args.out, ", ".join("%d" % s for s, _ in entries)))


if __name__ == "__main__":
    main()
