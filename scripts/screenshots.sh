#!/usr/bin/env bash
# Renews the pictures of the README and the user guide (docs/images/*.png) from the real program.
# Not part of CI: run it by hand after a change of the interface, then look at the pictures and
# commit them.
#
#   ./scripts/screenshots.sh
#
# It builds the `zerivo` target in build/ with the default preset (RelWithDebInfo), after
# installing what is missing with scripts/install-deps.sh; ZERIVO_BUILD_DIR=<dir> uses an already
# configured tree instead (e.g. build-dev) and skips the package check.
#
# The program runs on a private Xvfb of 1280x800 with openbox (tests/desktop/with_x.sh), with a
# HOME, configuration folder and working folder of its own in a temporary folder, and a prepared
# zerivo_config.json: two text groups (the first set up with the keywords "BOSS,宝箱"), an image
# group with a small template, and a short script. The groups look at an empty part of the
# desktop, so a run finds nothing and presses nothing. The sidebar and buttons are clicked with
# xdotool, F10 and F12 are pressed as the user would, and each page is taken with ImageMagick's
# `import`, cut to the program's window (without the frame).
#
# Pictures in docs/images/: home.png (home page while running), text-group.png, text-test.png
# (the "测试" window of text group 1, over a desktop showing its keyword), image-group.png,
# background.png (a window bound on the background page), script.png. Each run replaces them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# ---------------------------------------------------------------- inside the private X server
if [ "${1:-}" = "--inside" ]; then
  program=$2
  out=$3
  work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-shots.XXXXXX")
  pid=""
  # shellcheck disable=SC2317  # called by the EXIT trap
  finish() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap finish EXIT

  home="$work/home"
  mkdir -p "$home/config/ZerivoOCR" "$home/templates"

  # The image group's template: a small "宝箱" badge.
  template="$home/templates/宝箱.png"
  convert -size 96x40 xc:'#F59E0B' -fill white -font Noto-Sans-CJK-SC-Bold -pointsize 22 \
    -gravity center -annotate +0+0 '宝箱' -bordercolor '#B45309' -border 2 -depth 8 "$template"

  # The release check asks an address that answers at once with a refusal, so no request leaves
  # the machine and no update box can cover the window.
  cat >"$home/config/ZerivoOCR/zerivo_config.json" <<EOF
{
  "version": "2.3.0",
  "ocr": {"groups": [
    {"enabled": true, "region": [1100, 60, 1270, 300], "interval": "1", "pause": "30",
     "key": "f1", "delay_min": "300", "delay_max": "500", "alarm": true,
     "keywords": "BOSS,宝箱", "language": "chi_sim", "click": true},
    {"enabled": false, "region": [1100, 320, 1270, 400], "interval": "5", "pause": "180",
     "key": "2", "delay_min": "300", "delay_max": "500", "alarm": false,
     "keywords": "任务完成", "language": "chi_sim", "click": false}
  ]},
  "image_detection": {"groups": [
    {"enabled": true, "region": [1100, 420, 1270, 780], "reference_image": "$template",
     "threshold": "80", "interval": "2", "pause": "60", "key": "space",
     "delay_min": "300", "delay_max": "500", "alarm": false, "click": true}
  ]},
  "background_monitor": {"target_window": {"title": "Quest Client"}, "groups": [
    {"type": "ocr", "enabled": true, "region": [20, 40, 300, 120], "interval": "2",
     "pause": "60", "key": "f2", "delay_min": "100", "delay_max": "200",
     "click_enabled": true, "alarm": false, "keywords": "BOSS", "language": "eng"},
    {"type": "color", "enabled": true, "region": [20, 150, 300, 200], "interval": "1",
     "pause": "30", "key": "h", "delay_min": "100", "delay_max": "200",
     "click_enabled": false, "alarm": true, "target_color": [220, 38, 38], "tolerance": "12"}
  ]},
  "shortcuts": {"start": "F10", "stop": "F12"},
  "home_checkboxes": {"ocr": true, "timed": false, "number": false, "image": true,
                      "script": false, "background": false},
  "script": {
    "script_content": "KeyDown \"1\", 1\nDelay 100\nKeyUp \"1\", 1\nDelay 500\nMoveTo 640, 360\nLeftDown 1\nDelay 50\nLeftUp 1\nDelay 2000\n",
    "color_commands": "", "color_recognition_enabled": false,
    "delay_var": "250", "combo_key_delay": "2500", "combo_after_delay": "300"
  },
  "update": {"release_url": "https://127.0.0.1:9/latest"}
}
EOF

  (
    cd "$home"
    exec env HOME="$home" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER=dummy \
      LANG=C.UTF-8 "$program"
  ) >"$work/program.out" 2>&1 &
  pid=$!

  fail() {
    echo "screenshots: $*" >&2
    echo "--- program output" >&2
    cat "$work/program.out" >&2 || true
    echo "--- zerivo.log" >&2
    cat "$home/zerivo.log" >&2 || true
    exit 1
  }

  # The window, once start-up has finished (the hot keys are the last step).
  wid=""
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
    if grep -q "全局快捷键设置成功" "$home/zerivo.log" 2>/dev/null; then
      wid=$(xdotool search --name '^Zerivo OCR v' 2>/dev/null | head -n 1 || true)
      [ -n "$wid" ] && break
    fi
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no main window after 60 s"
  xdotool windowmove "$wid" 40 30
  xdotool windowactivate --sync "$wid" 2>/dev/null || true

  # Waits until the log has a line containing $1 (at most $2 seconds).
  wait_log() {
    for _ in $(seq 1 $(($2 * 10))); do
      grep -q "$1" "$home/zerivo.log" 2>/dev/null && return 0
      sleep 0.1
    done
    fail "no log line with \"$1\" after $2 s"
  }
  # A left click at a point of the window, then the pointer out of the window, so no hover
  # colour is left behind.
  click_at() {
    xdotool mousemove --window "$wid" "$1" "$2" click 1
    xdotool mousemove 1275 795
  }
  # Sidebar rows: header 44 px, then the sidebar's 6 px margin and one 34 px row per page.
  nav() {
    click_at 90 $((44 + 6 + 17 + 34 * $1))
    sleep 1
  }
  shot() {
    import -window "$wid" "$out/$1"
    echo "screenshots: $out/$1"
  }

  # Buttons at the right and bottom edges are found from the window's size (1050x700 at first).
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  win_w=$WIDTH
  win_h=$HEIGHT

  # The release check comes two seconds after start-up; its refusal is cleared from the log
  # ("清除日志", at the lower right of the home page).
  wait_log "版本检查" 30
  sleep 0.5
  click_at $((win_w - 60)) $((win_h - 63))

  # Home page while running: the text and image groups look at empty desktop, so nothing is
  # found and nothing is pressed.
  xdotool key F10
  wait_log "开始图像检测" 15
  sleep 2
  shot home.png
  xdotool key F12
  wait_log "停止运行" 15
  sleep 1
  # The status line shows the last log line; one switch ("定时功能") turned on and off again
  # gives the neutral "配置已保存" for the other pictures.
  lines=$(wc -l <"$home/zerivo.log")
  click_at $((win_w - 43)) 160
  sleep 0.3
  click_at $((win_w - 43)) 160
  for _ in $(seq 1 50); do
    tail -n +"$((lines + 1))" "$home/zerivo.log" | grep -q "配置已保存" && break
    sleep 0.1
  done
  sleep 0.5

  nav 1
  shot text-group.png

  # "测试" of text group 1 (the button left of "删除" in the card's title row) over a desktop
  # that shows a line with its keyword inside the group's region.
  convert -size 170x240 xc:'#1F2937' -fill '#F9FAFB' -font Noto-Sans-CJK-SC-Bold \
    -pointsize 26 -annotate +12+80 'BOSS 出现' -fill '#FBBF24' -pointsize 22 \
    -annotate +12+140 '宝箱 ×3' -depth 8 "$work/boss.png"
  display -geometry +1100+60 -title boss "$work/boss.png" &
  viewer=$!
  sleep 1.5
  click_at $((win_w - 107)) 113
  test_wid=""
  for _ in $(seq 1 100); do
    test_wid=$(xdotool search --name '^测试 - 识别组 1' 2>/dev/null | head -n 1 || true)
    [ -n "$test_wid" ] && break
    sleep 0.1
  done
  [ -n "$test_wid" ] || fail "no test window after 10 s"
  sleep 1
  shot_window() {
    import -window "$1" "$out/$2"
    echo "screenshots: $out/$2"
  }
  shot_window "$test_wid" text-test.png
  xdotool windowclose "$test_wid" 2>/dev/null || xdotool key --window "$test_wid" Escape
  kill "$viewer" 2>/dev/null || true
  sleep 0.3
  nav 4
  shot image-group.png

  # The background page with a game-like window bound by its title keyword ("查找窗口", right of
  # the keyword field): the status and the window's preview.
  convert -size 320x220 xc:'#111827' -fill '#F9FAFB' -font DejaVu-Sans-Bold -pointsize 24 \
    -annotate +24+80 'The BOSS is here' -fill '#DC2626' -draw 'rectangle 20,150 300,196' \
    -depth 8 "$work/game.png"
  display -geometry +700+420 -title "Quest Client" "$work/game.png" &
  game=$!
  sleep 1.5
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  nav 5
  click_at 446 150
  wait_log "已绑定目标窗口" 10
  sleep 1.5
  shot background.png
  kill "$game" 2>/dev/null || true
  nav 6
  shot script.png
  nav 0
  kill -0 "$pid" 2>/dev/null || fail "the program ended while the pictures were taken"
  exit 0
fi

# ---------------------------------------------------------------- outside: build, then run
build_dir=${ZERIVO_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
  ./scripts/install-deps.sh
  cmake --preset default >/dev/null
  build_dir=build
fi
cmake --build "$build_dir" -j "$(nproc)" --target zerivo
program=$(cd "$build_dir/bin" && pwd)/zerivo
mkdir -p docs/images
export ZERIVO_XVFB_SCREEN=1280x800x24
exec tests/desktop/with_x.sh "$root/scripts/screenshots.sh" --inside "$program" "$root/docs/images"
