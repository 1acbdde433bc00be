#!/usr/bin/env bash
# The render tool of a package, from its installed place (or unpacked from
# another architecture's package and run under EMULATOR): no RUNPATH and no
# path of its build tree, the packages' version; frames, a contact sheet
# and an H.264 video of two plain pictures rendered with the installed
# library and read back through FFmpeg (the curtain open where it must be,
# the sheet's cells the frames themselves, the video's frames those frames
# within what H.264 loses); and the refusal of a plan whose frame count a
# 32-bit long would wrap (a clip claiming 10^12 s, to numbered PNGs), with
# the same count on every architecture.
# Needs readelf (binutils) and ffmpeg; fails, never skips, without them.
# Usage: installed_tool.sh TOOL VERSION WORK_DIR [EMULATOR...]
set -euo pipefail
tool=$1 version=$2 work=$3
shift 3
run=("$@" "$tool")
mkdir -p "$work"
for program in readelf ffmpeg; do
  command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 1; }
done

dynamic=$(readelf -d "$tool")
if grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  echo "$tool carries a RUNPATH" >&2; exit 1
fi
# The package build's folder (debian/rules: build-deb).
if grep -qF '/build-deb/' "$tool"; then
  echo "$tool holds the path of its build tree" >&2; exit 1
fi
said=$("${run[@]}" --version)
[ "$said" = "lorvantessima-render $version" ] || { echo "--version says: $said" >&2; exit 1; }

# Two plain pictures, 64x36: every pixel of a frame is one of theirs but
# where the curtains' soft edges blend them.
ffmpeg -v error -y -f lavfi -i color=c=0xc81e28:s=64x36 -frames:v 1 "$work/a.png"
ffmpeg -v error -y -f lavfi -i color=c=0x1e3cdc:s=64x36 -frames:v 1 "$work/b.png"
# The RGBA bytes of a picture, or of the part CROP (w:h:x:y) of it, as an MD5.
pixels() {
  ffmpeg -v error -i "$1" ${2:+-vf crop="$2"} -f rawvideo -pix_fmt rgba - | md5sum | cut -d' ' -f1
}
same() {  # what, picture, crop, other picture, crop
  [ "$(pixels "$2" "$3")" = "$(pixels "$4" "$5")" ] \
    || { echo "$1: ${2#"$work"/} ${3:+($3) }is not ${4#"$work"/} ${5:+($5)}" >&2; exit 1; }
}

# At 4 frames a second over 1 s, the frames at t/d 0, 0.25, 0.5, 0.75 and
# 1, the five cells of the sheet (64x36 each, 2 pixels apart).
(cd "$work" && rm -rf frames sheet.png &&
  "${run[@]}" --quiet a.png b.png --fps 4 --duration 1 -o 'frames/%d.png' --sheet sheet.png)
count=$(find "$work/frames" -name '*.png' | wc -l)
[ "$count" -eq 5 ] || { echo "1 s at 4 fps made $count frames, not 5" >&2; exit 1; }
same "at t/d 0 the outer columns" "$work/frames/0.png" 1:36:0:0 "$work/a.png" 1:36:0:0
same "at t/d 0 the outer columns" "$work/frames/0.png" 1:36:63:0 "$work/a.png" 1:36:0:0
same "at t/d 0.5 the centre" "$work/frames/2.png" 2:36:31:0 "$work/b.png" 2:36:31:0
same "at t/d 0.5 the outer columns" "$work/frames/2.png" 1:36:0:0 "$work/a.png" 1:36:0:0
same "at t/d 1 the frame" "$work/frames/4.png" "" "$work/b.png" ""
size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$work/sheet.png")
[ "$size" = 332x40 ] || { echo "the sheet of five 64x36 frames is $size" >&2; exit 1; }
for i in 0 1 2 3 4; do
  same "the sheet's cell $i" "$work/sheet.png" "64:36:$((2 + 66 * i)):2" "$work/frames/$i.png" ""
done

# An H.264 video of 1 s at 25 fps: its 26 frames, decoded, are the 26 PNG
# frames of the same render within what 4:2:0 and the encoder lose. The
# PNG frames are taken to the video's own YUV (BT.709, limited range) for
# the comparison; each frame of the video compared with its neighbour's
# PNG comes out below 41 dB, each with its own above 45 dB.
(cd "$work" && rm -rf frames25 video.mp4 &&
  "${run[@]}" --quiet a.png b.png --fps 25 --duration 1 -o 'frames25/%d.png' &&
  "${run[@]}" --quiet a.png b.png --fps 25 --duration 1 -o video.mp4)
decoded=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$work/video.mp4")
[ "$decoded" = h264,26 ] || { echo "the video decodes as $decoded, not 26 H.264 frames" >&2; exit 1; }
ffmpeg -v error -i "$work/video.mp4" -start_number 0 -framerate 25 -i "$work/frames25/%d.png" \
  -lavfi "[1:v]scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[png];[0:v][png]psnr=stats_file=$work/psnr.log" \
  -f null -
compared=$(wc -l <"$work/psnr.log")
[ "$compared" -eq 26 ] || { echo "$compared of the video's 26 frames compared" >&2; exit 1; }
awk '{ sub("psnr_avg:", "", $6); if ($6 != "inf" && $6 + 0 < 45) { print "frame " NR - 1 ": " $6 " dB"; bad = 1 } }
     END { exit bad }' "$work/psnr.log" >&2 \
  || { echo "the video's frames are not the rendered frames (PSNR below 45 dB)" >&2; exit 1; }

# Three frames, the last at 10^12 s: refused for its length, and, allowed
# that length, for its 5*10^13 frames to number, a count that a 32-bit
# long would wrap; nothing written either way.
ffmpeg -v error -y -f lavfi -i testsrc=s=16x8:r=25:d=0.12 \
  -vf "setpts=if(lt(N\,2)\,N\,25000000000000)" -fps_mode passthrough -c:v png "$work/long.mkv"
mkdir -p "$work/out"
for case in "|would last 5.56e+08 h, longer than --max-length 24 h" \
            "--max-length 1000000000h|would need 49999999999997 frames, more than a pattern numbers"; do
  option=${case%%|*} expected=${case#*|}
  if (cd "$work" && "${run[@]}" long.mkv long.mkv -o 'out/%d.png' --duration 0.2 $option) 2>"$work/long.err"; then
    echo "a clip of 10^12 s was rendered to numbered PNGs ($option)" >&2; exit 1
  fi
  grep -qF "lorvantessima-render: out/%d.png: $expected" "$work/long.err" \
    || { echo "a clip of 10^12 s ($option) is refused with:" >&2; cat "$work/long.err" >&2; exit 1; }
  if [ -n "$(ls -A "$work/out")" ]; then
    echo "the refused render left files behind: $(ls -A "$work/out")" >&2; exit 1
  fi
done
echo "installed tool $tool: version $version, frames, sheet and video right, refuses 10^12 s and 5*10^13 frames"
