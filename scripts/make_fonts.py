#!/usr/bin/python3
"""Build resources/font/fn.ttf and fb.ttf from the Vazirmatn Regular and Bold faces.

The OFL asks that a modified font does not go by the upstream name, and we
embed a modified copy (new names), so both faces are renamed to "zvfont".
The application only ever asks Qt for that family name.

Usage:
    make_fonts.py [SOURCE] [--version X.Y.Z] [--out DIR]

SOURCE is a folder holding Vazirmatn-Regular.ttf and Vazirmatn-Bold.ttf
(searched recursively, so the unpacked npm package root works too). Without
it the npm package is fetched with `npm pack` into a temporary folder.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

from fontTools.ttLib import TTFont

FAMILY = "zvfont"
DEFAULT_VERSION = "33.0.3"

# (output file, upstream style, weight class)
FACES = [
    ("fn.ttf", "Regular", 400),
    ("fb.ttf", "Bold", 700),
]

# Persian letters that are not in basic Arabic, Persian digits and the
# joiners; a face missing any of these cannot render the UI text.
REQUIRED = [0x067E, 0x0686, 0x0698, 0x06AF, 0x06A9, 0x06CC] + \
    list(range(0x06F0, 0x06FA)) + [0x200C, 0x200D]

UPSTREAM_NAME = "vazirmatn"
# Name IDs that identify the font; these must not keep the upstream name.
IDENTITY_IDS = (1, 2, 3, 4, 6, 16, 17)


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fetch_package(version, workdir):
    subprocess.run(["npm", "pack", "--silent", "vazirmatn@" + version],
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL)
    tgz = [f for f in os.listdir(workdir) if f.endswith(".tgz")]
    if len(tgz) != 1:
        sys.exit("npm pack did not leave exactly one tarball in " + workdir)
    with tarfile.open(os.path.join(workdir, tgz[0])) as tar:
        members = [m for m in tar.getmembers()
                   if m.isfile() and not os.path.isabs(m.name) and ".." not in m.name.split("/")]
        tar.extractall(workdir, members=members)
    return os.path.join(workdir, "package")


def find_file(root, name):
    # The package also carries UI, non-Latin and round-dot variants under
    # misc/ and Round-Dots/ with their own file names; the exact name
    # picks the full static face.
    hits = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        if name in filenames:
            hits.append(os.path.join(dirpath, name))
    if not hits:
        sys.exit("%s not found under %s" % (name, root))
    return min(hits, key=len)


def package_version(root):
    pkg = os.path.join(root, "package.json")
    if os.path.isfile(pkg):
        with open(pkg, encoding="utf-8") as fh:
            return json.load(fh).get("version")
    return None


def rename(font, style):
    name = font["name"]
    version = font["head"].fontRevision
    ps_name = "%s-%s" % (FAMILY, style)
    full_name = FAMILY if style == "Regular" else "%s %s" % (FAMILY, style)
    values = {
        1: FAMILY,
        2: style,
        3: "%.3f;%s" % (version, ps_name),
        4: full_name,
        6: ps_name,
    }
    # A plain Regular/Bold pair is fully described by IDs 1/2, so the
    # typographic family IDs would only repeat them.
    name.names = [r for r in name.names if r.nameID not in (16, 17)]
    triples = sorted({(r.platformID, r.platEncID, r.langID) for r in name.names})
    for platform, encoding, lang in triples:
        for name_id, value in values.items():
            name.setName(value, name_id, platform, encoding, lang)


def check(path, style, weight):
    font = TTFont(path)
    name = font["name"]
    for rec in name.names:
        if rec.nameID in IDENTITY_IDS and UPSTREAM_NAME in rec.toUnicode().lower():
            sys.exit("%s: name ID %d still says %r" % (path, rec.nameID, rec.toUnicode()))
    family = name.getName(1, 3, 1, 0x409)
    if family is None or family.toUnicode() != FAMILY:
        sys.exit("%s: family is %r" % (path, family and family.toUnicode()))
    if font["OS/2"].usWeightClass != weight:
        sys.exit("%s: weight class %d" % (path, font["OS/2"].usWeightClass))
    cmap = font.getBestCmap()
    missing = [cp for cp in REQUIRED if cp not in cmap]
    if missing:
        sys.exit("%s: missing %s" % (path, " ".join("U+%04X" % cp for cp in missing)))
    os2, hhea = font["OS/2"], font["hhea"]
    print("%s: %s %s, %d glyphs, %d mapped code points, unitsPerEm %d, "
          "hhea ascender %d descender %d lineGap %d, typo %d/%d/%d, win %d/%d"
          % (os.path.basename(path), FAMILY, style, font["maxp"].numGlyphs, len(cmap),
             font["head"].unitsPerEm, hhea.ascent, hhea.descent, hhea.lineGap,
             os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap,
             os2.usWinAscent, os2.usWinDescent))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("source", nargs="?", help="folder with Vazirmatn-Regular.ttf and Vazirmatn-Bold.ttf")
    ap.add_argument("--version", default=DEFAULT_VERSION, help="npm package version to fetch without SOURCE")
    ap.add_argument("--out", default=os.path.join(repo_root(), "resources", "font"))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="zvfont-") as tmp:
        source = args.source or fetch_package(args.version, tmp)
        os.makedirs(args.out, exist_ok=True)
        for out_name, style, weight in FACES:
            src = find_file(source, "Vazirmatn-%s.ttf" % style)
            # Keep the upstream head.modified so regenerating gives identical bytes.
            font = TTFont(src, recalcTimestamp=False)
            if font["OS/2"].usWeightClass != weight:
                sys.exit("%s: unexpected weight class %d" % (src, font["OS/2"].usWeightClass))
            rename(font, style)
            out = os.path.join(args.out, out_name)
            font.save(out)
            check(out, style, weight)
        licence = os.path.join(source, "OFL.txt")
        if not os.path.isfile(licence):
            licence = find_file(source, "OFL.txt")
        shutil.copyfile(licence, os.path.join(args.out, "OFL.txt"))
        version = package_version(source)
        if version:
            print("source: vazirmatn %s" % version)


if __name__ == "__main__":
    main()
