#!/usr/bin/env python3
"""Writes benchmark input for vandrel-cli.

  gen_doc.py big FILE [ITEMS [DISTINCT]]
                                    one catalog of ITEMS items (default 550,000, about 100 MB), keyed by @id,
                                    every third item a duplicate of an earlier key; with DISTINCT, no more than
                                    that many distinct keys (later items take the earlier keys in turn)
  gen_doc.py small DIR [FILES]      FILES small catalogs (default 1,000) of 200 items each, same key pattern
  gen_doc.py parts DIR [FILES [ITEMS [SHARED]]]
                                    FILES catalogs (default 100) of ITEMS items (default 55,000, about 10 MB)
                                    each; SHARED percent of each file's items (default 30) take the key of an item
                                    of another file, the others have keys of their own file, each once
"""
import os
import random
import sys

WORDS = ("alder birch cedar delta ember fjord garnet harbor iris juniper kestrel lumen meadow nickel orchid "
         "pewter quartz raven sierra tundra umber violet willow xenon yarrow zephyr").split()


def item(key, i, rng):
    words = " ".join(rng.choice(WORDS) for _ in range(8))
    return ('  <item id="%s">\n    <name>%s %d</name>\n    <price currency="EUR">%d.%02d</price>\n'
            '    <description>%s</description>\n  </item>\n'
            % (key, rng.choice(WORDS).capitalize(), i, rng.randrange(1, 999), rng.randrange(100), words))


def items(count, rng, distinct=0):
    """Yields the item elements; every third one repeats the key of an earlier item."""
    keys = []
    for i in range(count):
        if i % 3 == 2:
            key = keys[rng.randrange(len(keys))]
        elif distinct and len(keys) >= distinct:
            key = keys[i % distinct]
        else:
            key = "SKU-%07d" % len(keys)
            keys.append(key)
        yield item(key, i, rng)


def part_items(part, parts, count, shared, rng):
    """Yields one part's items: shared percent take a key of another part, the rest keys of this part's own."""
    own = 0
    for i in range(count):
        if parts > 1 and i % 100 < shared:
            other = rng.choice([p for p in (rng.randrange(parts), rng.randrange(parts)) if p != part] or [part - 1])
            key = "P%03d-%07d" % (other % parts, rng.randrange(count * (100 - shared) // 100))
        else:
            key = "P%03d-%07d" % (part, own)
            own += 1
        yield item(key, i, rng)


def write_catalog(path, count, rng, distinct=0, lines=None):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n')
        out.writelines(lines if lines is not None else items(count, rng, distinct))
        out.write("</catalog>\n")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("big", "small", "parts"):
        sys.exit(__doc__)
    rng = random.Random(20240611)
    if sys.argv[1] == "big":
        write_catalog(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 550_000, rng,
                      int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    elif sys.argv[1] == "small":
        os.makedirs(sys.argv[2], exist_ok=True)
        for n in range(int(sys.argv[3]) if len(sys.argv) > 3 else 1000):
            write_catalog(os.path.join(sys.argv[2], "part%04d.xml" % n), 200, rng)
    else:
        os.makedirs(sys.argv[2], exist_ok=True)
        parts = int(sys.argv[3]) if len(sys.argv) > 3 else 100
        count = int(sys.argv[4]) if len(sys.argv) > 4 else 55_000
        shared = int(sys.argv[5]) if len(sys.argv) > 5 else 30
        for n in range(parts):
            write_catalog(os.path.join(sys.argv[2], "part%03d.xml" % n), count, rng,
                          lines=part_items(n, parts, count, shared, rng))


if __name__ == "__main__":
    main()
