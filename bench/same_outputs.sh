#!/usr/bin/env bash
# Two builds of lorvantessima-render against each other on one set of
# commands: for a change meant to leave every output as it was (a
# restructuring), every file must be the same byte for byte; Matroska and
# WebM by their packets (their segment id is random), messages with the
# output folder's name left out. The commands cover pictures joined into
# MP4, PNG frames, a sheet and GIFs, the embedded default, clips joined with
# sound into MP4, MKV, WebM and MOV, clips and pictures, edits of 3 and 4
# inputs with an edit file (in points, holds, transition lengths) and
# --music, --smart joins and edits of H.264 and H.265 clips with AAC sound,
# --smart falling back to a render in full for each reason, and 30 s clips
# at 1 and 2 fps (where the encoder holds back more than the muxer's
# interleaving window). The base build runs twice: a packet that differs
# between its own two runs is left out of the comparison, and so marked.
# Not a timing: the commands run one after another with -j 4.
# Usage: bench/same_outputs.sh BASE_TOOL NEW_TOOL [WORK_FOLDER]
set -euo pipefail
base=$(realpath "$1") new=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
in=$work/inputs

make_inputs() {
  mkdir -p "$in"
  cd "$in"
  local f="ffmpeg -v error -y"
  local x264="-c:v libx264 -preset fast -g 10 -pix_fmt yuv420p" aac="-c:a aac -ar 48000 -ac 2"
  local x265="-c:v libx265 -preset ultrafast -x265-params keyint=10:min-keyint=10:scenecut=0:open-gop=0:log-level=none -pix_fmt yuv420p"
  $f -f lavfi -i testsrc=size=160x120:rate=1 -frames:v 1 p0.png
  $f -f lavfi -i smptebars=size=160x120:rate=1 -frames:v 1 p1.png
  $f -f lavfi -i rgbtestsrc=size=160x120:rate=1 -frames:v 1 p2.jpg
  $f -f lavfi -i testsrc=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=440:r=48000:d=2 $x264 -bf 0 $aac -shortest a.mp4
  $f -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=660:r=48000:d=2 $x264 $aac -shortest b.mp4
  $f -f lavfi -i mandelbrot=size=160x120:rate=30 -t 3 -f lavfi -i sine=f=880:r=48000:d=3 $x264 -bf 0 $aac -shortest c.mp4
  $f -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine=f=300:r=44100:d=2 -c:v libx264 -preset fast -c:a libmp3lame d.mkv
  $f -f lavfi -i testsrc=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=500:r=48000:d=2 $x265 $aac -shortest h0.mp4
  $f -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=f=700:r=48000:d=2 $x265 $aac -shortest h1.mp4
  $f -f lavfi -i sine=f=220:r=44100:d=5 -c:a libmp3lame m.mp3
  # B-frames that hold back more than the clip after them: a splice keeps one stretch
  $f -f lavfi -i testsrc2=size=160x120:rate=30:duration=2 $x264 -bf 3 bf.mp4
  $f -f lavfi -i testsrc=size=160x120:rate=30:duration=30 -f lavfi -i sine=f=440:r=48000:d=30 -c:v libx264 -preset fast -g 30 -c:a aac -shortest long0.mp4
  $f -f lavfi -i testsrc2=size=160x120:rate=30:duration=30 -f lavfi -i sine=f=660:r=48000:d=30 -c:v libx264 -preset fast -g 30 -c:a aac -shortest long1.mp4
  printf '%s\n' 'input p0.png hold 0.5' 'transition 0.3' 'input a.mp4 in 0.2 out 1.8' 'input c.mp4 in 0.5' \
    'transition 0.4' 'input p1.png hold 1' > edit.txt
}

# render_all TOOL OUT: each case into OUT/CASE/, its messages and status in OUT/CASE/err.
render_all() {
  local tool=$1 out=$2
  rm -rf "$out"
  mkdir -p "$out"
  run() {
    local name=$1
    shift
    mkdir -p "$out/$name"
    local args=("${@//@/$out/$name/}")
    (cd "$in" && "$tool" "${args[@]}" -q -j 4 2> "$out/$name/err"; echo "status $?" >> "$out/$name/err")
  }
  run pics-mp4 p0.png p1.png -o @v.mp4 --duration 0.6
  run pics-png p0.png p2.jpg -o @f%03d.png --duration 0.4 --fps 10
  run pics-sheet p0.png p1.png --sheet @s.png --sheet-frames 6
  run pics-gif p0.png p1.png -o @v.gif --duration 0.4 --fps 10
  run pics-gif-fast p0.png p1.png -o @v.gif --duration 0.4 --fps 10 --gif-fast
  run embedded -o @v.mp4 --size 160x90 --duration 0.3
  run embedded-png -o @f%02d.png --size 64x36 --duration 0.2 --fps 10
  run clips-mp4 a.mp4 b.mp4 -o @v.mp4 --duration 0.5
  run clips-mkv a.mp4 d.mkv -o @v.mkv --duration 0.5
  run clips-webm b.mp4 a.mp4 -o @v.webm --duration 0.5
  run clips-sheet a.mp4 b.mp4 --sheet @s.png -o @v.mov --duration 0.5
  run clip-pic a.mp4 p1.png -o @v.mp4 --duration 0.5
  run pic-clip p0.png c.mp4 -o @v.mp4 --duration 0.5
  run clips-png a.mp4 b.mp4 -o @f%03d.png --duration 0.3 --fps 15
  run long-fps1 long0.mp4 long1.mp4 -o @v.mp4 --fps 1 --duration 2
  run long-fps2 long0.mp4 long1.mp4 -o @v.mkv --fps 2 --duration 1
  run edit4-file --edit edit.txt -o @v.mp4 --duration 0.5
  run edit4-music p0.png a.mp4 c.mp4 b.mp4 --hold 1 --music m.mp3 -o @v.mp4 --duration 0.5
  run edit3-sheet a.mp4 p1.png c.mp4 --hold 0.5 --sheet @s.png -o @v.mkv --duration 0.4
  run edit3-sound a.mp4 d.mkv c.mp4 -o @v.mov --duration 0.4
  run hold2 p0.png p1.png --hold 0.5 -o @v.mp4 --duration 0.3
  run smart-h264 --smart a.mp4 b.mp4 -o @v.mp4 --duration 0.5
  run smart-h264-mkv --smart a.mp4 c.mp4 -o @v.mkv --duration 0.5
  run smart-h264-mov --smart c.mp4 a.mp4 -o @v.mov --duration 0.5
  run smart-hevc --smart h0.mp4 h1.mp4 -o @v.mp4 --duration 0.5
  run smart-hevc-mkv --smart h1.mp4 h0.mp4 -o @v.mkv --duration 0.5
  run smart-bframes --smart bf.mp4 a.mp4 -o @v.mp4 --duration 0.5
  run smart-edit --smart a.mp4 c.mp4 b.mp4 -o @v.mp4 --duration 0.5
  run smart-edit-pic --smart a.mp4 p1.png c.mp4 --hold 0.5 -o @v.mov --duration 0.5
  run smart-edit-file --smart --edit edit.txt -o @v.mp4 --duration 0.5
  run smart-edit-hevc --smart h0.mp4 h1.mp4 h0.mp4 -o @v.mkv --duration 0.5
  run smart-hold2 --smart a.mp4 c.mp4 --hold 0 -o @v.mp4 --duration 0.5
  run smart-pic-hevc-edit --smart p0.png h1.mp4 h0.mp4 -o @v.mp4 --duration 0.5
  run smart-fallback-mkv --smart a.mp4 d.mkv -o @v.mp4 --duration 0.5
  run smart-fallback-pic --smart a.mp4 p1.png -o @v.mp4 --duration 0.5
  run smart-fallback-hevc-pic --smart h0.mp4 p1.png -o @v.mp4 --duration 0.5
  run smart-fallback-codec --smart h0.mp4 a.mp4 -o @v.mp4 --duration 0.5
  run smart-fallback-webm --smart a.mp4 b.mp4 -o @v.webm --duration 0.5
  run smart-fallback-rate --smart a.mp4 b.mp4 --fps 25 -o @v.mkv --duration 0.5
}

packets() { ffmpeg -v error -i "$1" -map 0 -c copy -f framemd5 - 2>&1 | grep -v '^#'; }

# compare A B A2: prints each case's result; false when any differs.
compare() {
  local a=$1 b=$2 a2=$3 bad=0 n=0 c f ok note pa pb pa2 unstable
  for d in "$a"/*/; do
    c=$(basename "$d")
    n=$((n + 1)) ok=1 note=
    if [ "$(cd "$a/$c" && ls)" != "$(cd "$b/$c" 2> /dev/null && ls)" ]; then
      echo "$c: other files"
      bad=$((bad + 1))
      continue
    fi
    for f in $(cd "$a/$c" && ls); do
      if [ "$f" = err ]; then
        if ! diff <(sed "s#$a/##g" "$a/$c/err") <(sed "s#$b/##g" "$b/$c/err") > /dev/null; then
          echo "$c: other messages:"
          diff <(sed "s#$a/##g" "$a/$c/err") <(sed "s#$b/##g" "$b/$c/err") || true
          ok=0
        fi
        continue
      fi
      cmp -s "$a/$c/$f" "$b/$c/$f" && continue
      pa=$(packets "$a/$c/$f") pb=$(packets "$b/$c/$f")
      case $f in *.mkv | *.webm) [ "$pa" = "$pb" ] && continue ;; esac
      pa2=$(packets "$a2/$c/$f")
      if [ "$pa" != "$pa2" ] && [ "$(echo "$pa" | wc -l)" = "$(echo "$pb" | wc -l)" ] &&
         [ "$(paste -d'|' <(echo "$pa") <(echo "$pa2") <(echo "$pb") | awk -F'|' '$1 == $2 && $1 != $3' | wc -l)" = 0 ]; then
        unstable=$(diff <(echo "$pa") <(echo "$pa2") | grep -c '^<' || true)
        note=" (the base's own two runs differ in $unstable packets, left out; every other packet the same)"
        continue
      fi
      echo "$c/$f: differs"
      ok=0
    done
    if [ $ok = 1 ]; then
      echo "$c: the same$note"
    else
      bad=$((bad + 1))
    fi
  done
  echo "$n cases, $bad differ"
  [ $bad = 0 ]
}

[ -f "$in/edit.txt" ] || make_inputs
render_all "$base" "$work/base"
render_all "$base" "$work/base-again"
render_all "$new" "$work/new"
compare "$work/base" "$work/new" "$work/base-again"
