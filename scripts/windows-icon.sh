#!/usr/bin/env bash
# Writes a Windows icon file (.ico) from an SVG picture: PNG images of the sizes Windows asks for (Explorer's lists
# and tiles, the task bar, title bars), as Windows Vista and later read them. Usage: windows-icon.sh SVG ICO
set -euo pipefail
svg="$1"
ico="$2"
sizes=(16 20 24 32 40 48 64 256)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One byte, and little-endian integers, as raw bytes.
byte() { printf '%b' "\\0$(printf '%03o' $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" -f png -o "$work/$size.png" "$svg"
done
{
    le16 0 && le16 1 && le16 ${#sizes[@]} # reserved, type 1 (icon), image count
    offset=$((6 + 16 * ${#sizes[@]}))
    for size in "${sizes[@]}"; do
        bytes="$(stat -c %s "$work/$size.png")"
        side=$((size % 256)) # 0 stands for 256
        byte "$side" && byte "$side" && byte 0 && byte 0 # width, height, no palette, reserved
        le16 1 && le16 32 && le32 "$bytes" && le32 "$offset"                    # planes, bits per pixel, size, where
        offset=$((offset + bytes))
    done
    for size in "${sizes[@]}"; do cat "$work/$size.png"; done
} >"$ico.partial"
mv "$ico.partial" "$ico"
