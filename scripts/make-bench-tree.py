#!/usr/bin/env python3
"""Writes a synthetic server installation for the archive benchmark.

usage: make-bench-tree.py ROOT FILES MEGABYTES

About three quarters of the files are small (class files, pages, scripts), a
quarter are libraries of tens to hundreds of kilobytes, and a few large ones
(runtime archives, database files) take the rest of the size. Contents are
random, so no archiver gains by compressing; a fixed seed makes runs alike.
"""
import os
import random
import sys


def main():
    root, files, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(20161)
    block = rng.randbytes(8 << 20)
    small = files * 3 // 4
    large = max(1, files // 70)
    medium = files - small - large
    sizes = [rng.randint(200, 16 << 10) for _ in range(small)]
    # Libraries up to 512 KB, or smaller where they would take more than half the size.
    top = int(min(512 << 10, max(32 << 10, (megabytes << 20) * 1.1 / medium - (16 << 10))))
    sizes += [rng.randint(16 << 10, top) for _ in range(medium)]
    left = (megabytes << 20) - sum(sizes)
    if left < large:
        sys.exit("make-bench-tree: too many files for the size")
    weights = [rng.random() + 0.5 for _ in range(large)]
    sizes += [int(left * w / sum(weights)) for w in weights]
    rng.shuffle(sizes)

    tops = ["tomcat/webapps/kestrin/WEB-INF/classes", "tomcat/lib", "jre/lib", "pgsql/data/base",
            "bin", "tomcat/webapps/kestrin/images/maps", "tomcat/logs", "tomcat/work/Catalina"]
    folder, in_folder = None, 0
    for n, size in enumerate(sizes):
        if folder is None or in_folder >= 60:
            depth = rng.randint(0, 3)
            parts = [rng.choice(tops)] + ["p%d" % rng.randint(0, 40) for _ in range(depth)]
            folder = os.path.join(root, *parts)
            os.makedirs(folder, exist_ok=True)
            in_folder = 0
        start = rng.randint(0, len(block) - 1)
        with open(os.path.join(folder, "f%06d.bin" % n), "wb") as out:
            while size > 0:
                piece = block[start:start + size]
                out.write(piece)
                size -= len(piece)
                start = 0
        in_folder += 1


if __name__ == "__main__":
    main()
