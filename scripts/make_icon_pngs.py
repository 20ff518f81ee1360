#!/usr/bin/python3
"""Build the desktop icons resources/linux/icons/<size>.png from resources/img/icon.svg.

Usage:
    make_icon_pngs.py [--svg FILE] [--out DIR]

The same rendering as the Windows icon (make_icon.py): one large master,
scaled down by area averaging to each size the icon theme has a folder for.
The PNGs are committed, so building the program needs no SVG rasteriser; run
this again after changing the SVG.
"""

import argparse
import os
import tempfile

import make_icon

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def main():
    root = make_icon.repo_root()
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--svg", default=os.path.join(root, "resources", "img", "icon.svg"))
    ap.add_argument("--out", default=os.path.join(root, "resources", "linux", "icons"))
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zvicon-") as tmp:
        master = make_icon.render_master(args.svg, tmp)
        for size in SIZES:
            data = make_icon.png(master, size, tmp)
            with open(os.path.join(args.out, "%d.png" % size), "wb") as fh:
                fh.write(data)
    print("%s: %s" % (args.out, ", ".join("%d.png" % s for s in SIZES)))


if __name__ == "__main__":
    main()
