#!/usr/bin/env bash
# Regenerates every picture and the completion sound under resources/. The outputs are
# committed, so a normal build never runs this. Needs rsvg-convert (librsvg2-bin),
# fonts-wqy-microhei, DejaVu fonts, python3 and the Qt 6 Gui development files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
res=$(cd "$here/../../resources" && pwd)
export PYTHONDONTWRITEBYTECODE=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A missing CJK font would silently render the captions as boxes or in another face.
if ! fc-match "WenQuanYi Micro Hei" | grep -q "wqy-microhei"; then
  echo "make-art: font WenQuanYi Micro Hei (fonts-wqy-microhei) not found" >&2
  exit 1
fi

g++ -std=c++20 -fPIC -O1 "$here/imgtool.cpp" -o "$work/imgtool" $(pkg-config --cflags --libs Qt6Gui)
imgtool() { QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/imgtool" "$@"; }

rm -rf "$res/art"
python3 "$here/make_svgs.py" "$res/art"

render() {  # render SVG PNG [size]
  mkdir -p "$(dirname "$2")"
  if [ $# -eq 3 ]; then rsvg-convert -w "$3" -h "$3" "$1" -o "$2"; else rsvg-convert "$1" -o "$2"; fi
}
for svg in "$res"/art/toolbar/*.svg "$res"/art/state/*.svg "$res"/art/banner/*.svg; do
  rel=${svg#"$res/art/"}
  render "$svg" "$res/${rel%.svg}.png"
done

mkdir -p "$res/icon"
cp "$res/art/icon/fernlatch.svg" "$res/icon/fernlatch.svg"
render "$res/icon/fernlatch.svg" "$res/icon/fernlatch.png" 256
render "$res/icon/fernlatch.svg" "$res/icon/fernlatch-128.png" 128
render "$res/icon/fernlatch.svg" "$res/icon/fernlatch-64.png" 64

mkdir -p "$res/howto"
render "$res/art/howto/howto.svg" "$work/howto.png"
imgtool jpeg "$work/howto.png" "$res/howto/howto.jpg" 90

mkdir -p "$res/sound"
python3 "$here/make_chime.py" "$res/sound/done.wav"

# Contact sheet for judging the pixels (4x, nearest pixel); not shipped.
if [ "${1:-}" = "--sheet" ]; then
  sheet=${TMPDIR:-/tmp}/fernlatch-art-sheet.png
  imgtool sheet "$sheet" 4 '#F3F5F7' 3 "$res"/toolbar/*.png "$res"/state/*.png
  echo "contact sheet: $sheet"
fi
