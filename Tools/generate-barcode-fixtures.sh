#!/usr/bin/env bash
# Writes the barcode fixtures of the reader's tests, benchmarks and fuzz seeds into
# Tests/data/barcodes with Debian's qrencode and zint: a QR Code and a Data Matrix of a patient
# identifier as a wrist band carries it, a Code 128 of the same text and an EAN-13 of a product.
# Each fits a 640 × 480 frame with room to spare and still reads at half size.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/Tests/data/barcodes"
mkdir -p "$out"

qrencode --size=6 --margin=4 --level=M --output="$out/qr.png" "PAT-0001234"
# zint's scale 1 is an X-dimension of 2 pixels in PNG output.
zint --barcode=20 --scale=2 --height=40 --notext --quietzones --output="$out/code128.png" --data="PAT-0001234"
zint --barcode=13 --scale=2 --height=40 --notext --quietzones --output="$out/ean13.png" --data="400638133393"
zint --barcode=71 --scale=3 --quietzones --output="$out/datamatrix.png" --data="PAT-0001234"
