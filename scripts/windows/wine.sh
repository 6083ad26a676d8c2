#!/usr/bin/env bash
# What the scripts that run Windows programs under wine share (sourced):
#   wine_use_prefix <folder>   the environment of a private wine prefix
#   start_private_x <folder>   a private Xvfb without a window manager (DISPLAY, XVFB_PID)
#   stop_private_x
#   wine_prepare_prefix        makes the prefix once (one 1920x1080 virtual desktop), starts
#                              its wine server, turns off the debugger started on a crash,
#                              and sets Windows' caption heights
# Without a window manager wine's virtual desktop is one plain X window that nothing moves or
# decorates while tests aim the pointer into it.

wine_use_prefix() {
  export WINEPREFIX=$1
  export WINEARCH=win64
  # No Mono or Gecko install prompts; wine's own diagnostics off (output stays readable); no
  # menu entries of this machine made from a Windows program's shortcuts.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEDEBUG=-all
  # The host fonts wine offers (see fonts.conf).
  export FONTCONFIG_FILE
  FONTCONFIG_FILE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fonts.conf"
}

start_private_x() {
  local work=$1
  mkdir -p "$work"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local display=""
  for _ in $(seq 1 200); do
    display=$(tr -d '[:space:]' <"$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"
}

stop_private_x() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
  fi
  return 0
}

wine_prepare_prefix() {
  local marker="$WINEPREFIX/.zerivo-ready"
  if [ ! -f "$marker" ]; then
    echo "wine: making the wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait
    # One virtual desktop of 1920x1080: windows, capture and input stay inside wine's own
    # desktop window.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f >/dev/null 2>&1
    wineserver --wait
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine could not make its prefix" >&2
      return 1
    fi
    touch "$marker"
  fi
  # A wine server kept running makes each program start quickly. One left running by an earlier
  # run of this prefix is used as it is (wineserver -p then ends with status 2).
  wineserver -p || true
  # No debugger on a crash: wine's own would hang on to the crashed program, and the caller
  # with it. A command that does nothing lets the crashed program end with its exception's
  # status (without any Debugger value wine takes its own).
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /d 'cmd.exe /c rem %ld %ld' /f >/dev/null 2>&1
  # Windows 10's caption and menu heights at 96 DPI (in the registry's twips). A prefix made on
  # one machine here stored captions of 48 pixels, measured from whichever host font stood in
  # for its dialog font; captures of framed windows then put their pixels where no test looks.
  local metric
  for metric in CaptionHeight:-330 SmCaptionHeight:-330 MenuHeight:-285; do
    wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v "${metric%%:*}" \
      /d "${metric#*:}" /f >/dev/null 2>&1
  done
  # The test windows write in Tahoma, which wine does not bring: one plain sans-serif face
  # of the host stands in for it, rather than whichever face wine's mapping picks.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d 'DejaVu Sans' /f \
    >/dev/null 2>&1
}
