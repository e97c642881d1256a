#!/usr/bin/env python3
"""Writes benchmark input for vandrel-cli.

  gen_doc.py big FILE [ITEMS [DISTINCT]]
                                    one catalog of ITEMS items (default 550,000, about 100 MB), keyed by @id,
                                    every third item a duplicate of an earlier key; with DISTINCT, no more than
                                    that many distinct keys (later items take the earlier keys in turn)
  gen_doc.py small DIR [FILES]      FILES small catalogs (default 1,000) of 200 items each, same key pattern
"""
import os
import random
import sys

WORDS = ("alder birch cedar delta ember fjord garnet harbor iris juniper kestrel lumen meadow nickel orchid "
         "pewter quartz raven sierra tundra umber violet willow xenon yarrow zephyr").split()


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
        words = " ".join(rng.choice(WORDS) for _ in range(8))
        yield ('  <item id="%s">\n    <name>%s %d</name>\n    <price currency="EUR">%d.%02d</price>\n'
               '    <description>%s</description>\n  </item>\n'
               % (key, rng.choice(WORDS).capitalize(), i, rng.randrange(1, 999), rng.randrange(100), words))


def write_catalog(path, count, rng, distinct=0):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<catalog>\n')
        out.writelines(items(count, rng, distinct))
        out.write("</catalog>\n")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("big", "small"):
        sys.exit(__doc__)
    rng = random.Random(20240611)
    if sys.argv[1] == "big":
        write_catalog(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 550_000, rng,
                      int(sys.argv[4]) if len(sys.argv) > 4 else 0)
    else:
        os.makedirs(sys.argv[2], exist_ok=True)
        for n in range(int(sys.argv[3]) if len(sys.argv) > 3 else 1000):
            write_catalog(os.path.join(sys.argv[2], "part%04d.xml" % n), 200, rng)


if __name__ == "__main__":
    main()
