#!/usr/bin/env bash
# Takes the README's screenshots of the window under Xvfb: one in the middle of a copy,
# one after the run, one after a run whose copies failed (its list of errors), one after
# a Test Mode run (its list of what would be done), one started without a job (Create
# job), and the job editor on a job (its checks) and on a file it cannot read (shown as
# text). Writes docs/window-copying.png, docs/window-done.png, docs/window-errors.png,
# docs/window-test-mode.png, docs/window-create-job.png, docs/job-editor.png and
# docs/job-editor-text.png. "take-screenshots.sh window" takes the first four only,
# "take-screenshots.sh editor" the last three.
set -euo pipefail
which="${1:-all}"
cd "$(dirname "$0")/.."

bash scripts/setup.sh imagemagick openbox x11-utils xdotool
cmake --preset release >/dev/null
cmake --build --preset release --target quillmere

app="$PWD/build/release/app/quillmere"
docs="$PWD/docs"
work="$PWD/build/screenshots"
rm -rf -- "$work"
mkdir -p -- "$work/Photos/2026" "$work/Backup/Photos"
# Enough data that the copy lasts a moment.
if [ "$which" != editor ]; then
  for i in $(seq -w 1 24); do
    head -c 96M /dev/zero > "$work/Photos/2026/IMG_00$i.raw"
  done
fi
printf 'AUTORUN=TRUE\nCOPYFROM=Photos\nCOPYTO=Backup/Photos\n' > "$work/QuillmereCfg.txt"

# A job with three files whose older copies in the backup are read-only (a copy is
# refused then, even for root), one of them deep down, and no log.
errors="$work/errors"
deep="Projects/2026/Quarterly reviews/Board meeting preparation"
mkdir -p -- "$errors/Documents/$deep" "$errors/Backup/Documents/$deep"
for name in "taxes-2025.pdf" "notes.txt" "$deep/slides-final-v3.odp"; do
  echo old > "$errors/Backup/Documents/$name"
  touch -d 2020-01-01 "$errors/Backup/Documents/$name"
  chmod 444 "$errors/Backup/Documents/$name"
  echo new > "$errors/Documents/$name"
done
echo new > "$errors/Documents/report.odt"
printf 'AUTORUN=TRUE\nCOPYFROM=Documents\nCOPYTO=Backup/Documents\n' > "$errors/QuillmereCfg.txt"

# A job to preview with Test Mode, with a log.
preview="$work/preview"
mkdir -p -- "$preview/Music/Albums/Northern Lights" "$preview/Music/Albums/Tide Pools" \
            "$preview/Music/Podcasts" "$preview/Backup/Music"
for track in 01-Aurora 02-Solstice 03-Polar-Night; do
  echo x > "$preview/Music/Albums/Northern Lights/$track.flac"
done
for track in 01-Low-Water 02-Anemone; do echo x > "$preview/Music/Albums/Tide Pools/$track.flac"; done
echo x > "$preview/Music/Podcasts/episode-112.mp3"
echo x > "$preview/Music/playlist.m3u"
printf 'CREATELOG=TRUE\nCOPYFROM=Music\nCOPYTO=Backup/Music\n' > "$preview/QuillmereCfg.txt"

# A home folder for the job editor: a job by name with three pairs, one of them to a
# stick that is not plugged in and one with a filter in the wrong case, so the checks
# have something to say; and a job file with a mistake in it.
home="$work/home"
mkdir -p -- "$home/.config/quillmere" "$home/Documents/Letters" "$home/Pictures/2026" \
            "$home/Backup/Documents" "$home/Backup/Pictures" "$home/nojob"
for name in Letters/to-the-council.odt budget-2026.ods notes.txt; do echo x > "$home/Documents/$name"; done
for name in harbour.jpg lighthouse.jpg; do echo x > "$home/Pictures/$name"; done
printf '%s\r\n' 'COPYFROM=Documents' 'FILTER=*.tmp;*~;.~lock.*' 'INVERSEFILTER=TRUE' \
  'COPYTO=Backup/Documents' 'COPYTO=/media/usb/Documents' 'COPYFROM=Pictures' 'FILTER=*.JPG' \
  'INVERSEFILTER=FALSE' 'PROCESSSUBFOLDERS=FALSE' 'COPYTO=Backup/Pictures' 'CREATELOG=TRUE' \
  'LOGFILE=Backup/documents-log.txt' 'SHOWLOG=TRUE' > "$home/.config/quillmere/documents.txt"
printf '%s\r\n' 'COPYFROM=Documents' 'COPYTO=Backup/Documents' 'Showlog=TRUE' 'CREATELOG=TRUE' \
  > "$home/.config/quillmere/mistake.txt"

display=:77
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -CONT "$app_pid" 2>/dev/null && kill "$app_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
# No desktop notifications from these runs.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
sleep 1
openbox >/dev/null 2>&1 &
sleep 1  # a window mapped before the window manager is up stays unmapped

# The window titled $1 (default: the main window's title).
window_id() {
  xwininfo -root -tree | awk -v title="\"${1:-Quillmere}\"" 'index($0, title) && !id { id = $1 }
                                                             END { print id }'
}

window_height() {
  local id
  id=$(window_id "$@")
  [ -n "$id" ] && xwininfo -id "$id" | awk '/Height:/ { print $2 }'
}

# The window titled $2 (default: the main window) with its frame and title bar, to $1.
shoot() {
  local id geometry extents
  id=$(window_id "${2:-Quillmere}")
  geometry=$(xwininfo -id "$id" | awk '
      /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS | tr -d ',' | awk '{ print $3, $4, $5, $6 }')
  read -r x y w h <<< "$geometry"
  read -r left right top bottom <<< "${extents:-0 0 0 0}"
  import -silent -window root \
      -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$1"
}

# Starts the program in the folder $1 and waits for its window.
start_app() {
  cd "$1"
  XDG_CONFIG_HOME="$work/config" "$app" QuillmereCfg.txt &
  app_pid=$!
  until [ -n "$(window_height)" ]; do sleep 0.1; done
  sleep 0.5
}

stop_app() {
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# Waits until the window has grown by its list, and the list has settled.
wait_for_list() {
  local height=$1
  until [ "$(window_height)" -gt "$height" ]; do sleep 0.1; done
  sleep 0.7
}

# The window: copying, done, errors and Test Mode.
window_shots() {
  start_app "$work"
  # Freeze the program in the middle of the copy; the screen keeps its last picture.
  until [ "$(find Backup/Photos -name '*.raw' | wc -l)" -ge 6 ]; do sleep 0.02; done
  kill -STOP "$app_pid"
  sleep 0.3
  shoot "$docs/window-copying.png"
  kill -CONT "$app_pid"

  until [ "$(find Backup/Photos -name '*.raw' | wc -l)" -ge 24 ]; do sleep 0.1; done
  sleep 0.5
  shoot "$docs/window-done.png"
  seed_height=$(window_height)  # the window as it opens, before any list
  stop_app

  # The run starts by itself; its list shows when the first copy has failed.
  start_app "$errors"
  wait_for_list "$seed_height"
  shoot "$docs/window-errors.png"
  stop_app

  # Tick Test Mode and press RUN from the keyboard: the focus starts on RUN, and Test Mode
  # is five steps along the tab order.
  start_app "$preview"
  xdotool search --name '^Quillmere$' windowactivate --sync
  xdotool key --delay 60 Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab space
  wait_for_list "$seed_height"
  shoot "$docs/window-test-mode.png"
  stop_app
  echo "Wrote docs/window-copying.png, docs/window-done.png, docs/window-errors.png and" \
       "docs/window-test-mode.png"
}

[ "$which" = editor ] || window_shots
[ "$which" != window ] || exit 0
# Started where there is no job: the program's box first, then the window with Create job.
cd "$home/nojob"
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" &
app_pid=$!
until [ -n "$(window_id quillmere)" ]; do sleep 0.1; done
sleep 0.5
xdotool search --name '^quillmere$' windowactivate --sync key Return
until [ -n "$(window_height)" ]; do sleep 0.1; done
sleep 0.5
shoot "$docs/window-create-job.png"
stop_app

# The job editor on a job by name, and on a file with a mistake.
for job in documents mistake; do
  cd "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" --edit "$job" &
  app_pid=$!
  until [ -n "$(window_height "$job.txt - Quillmere job")" ]; do sleep 0.1; done
  sleep 0.7
  if [ "$job" = documents ]; then
    shoot "$docs/job-editor.png" "$job.txt - Quillmere job"
  else
    shoot "$docs/job-editor-text.png" "$job.txt - Quillmere job"
  fi
  stop_app
done
echo "Wrote docs/window-create-job.png, docs/job-editor.png and docs/job-editor-text.png"
