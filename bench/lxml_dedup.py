#!/usr/bin/env python3
"""The same job in Python with lxml: drop every /catalog/item whose @id was seen before. Usage: IN OUT"""
import sys

from lxml import etree

tree = etree.parse(sys.argv[1])
seen = set()
for item in tree.xpath("/catalog/item"):
    key = item.get("id", "")
    if key in seen:
        item.getparent().remove(item)
    else:
        seen.add(key)
tree.write(sys.argv[2], encoding=tree.docinfo.encoding or "UTF-8", xml_declaration=True)
