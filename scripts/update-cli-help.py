#!/usr/bin/env python3
"""Rewrites the --help blocks of docs/cli.md from the program itself: scripts/update-cli-help.py [VANDREL_CLI].

Each "## COMMAND" section's first ```text block becomes `vandrel-cli COMMAND --help`; the block before the
first section becomes `vandrel-cli --help`.
"""
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
cli = sys.argv[1] if len(sys.argv) > 1 else str(root / "build/cli/vandrel-cli")
manual = root / "docs/cli.md"
text = manual.read_text()


def help_of(*args):
    return subprocess.run([cli, *args, "--help"], capture_output=True, text=True, check=True).stdout


def replace_first_block(section, output):
    return re.sub(r"```text\n.*?```", lambda _: "```text\n" + output + "```", section, count=1, flags=re.S)


parts = re.split(r"(?m)^(?=## )", text)
parts[0] = replace_first_block(parts[0], help_of())
for i, part in enumerate(parts[1:], 1):
    command = part.split("\n", 1)[0][3:].strip()
    if re.fullmatch(r"[a-z]+", command):
        try:
            parts[i] = replace_first_block(part, help_of(command))
        except subprocess.CalledProcessError:
            pass
manual.write_text("".join(parts))
