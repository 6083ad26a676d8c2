#!/usr/bin/env bash
# Tests the Windows installer under wine, in a wine prefix of its own on a private Xvfb:
# a silent install, the program's --version, an update over it, the silent uninstaller
# (the user's configuration must survive it), and an install into a folder given with /D=.
#   scripts/windows/test-installer.sh <setup.exe> [<expected version>]
# The wine prefix is kept between runs (ZERIVO_WINEPREFIX, by default
# ~/.cache/zerivo-wine-installer); a fresh one takes about half a minute to make.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: test-installer.sh <setup.exe> [<expected version>]" >&2
  exit 2
fi
setup=$(realpath "$1")
version=${2:-}

fail() {
  echo "test-installer: FAILED: $*" >&2
  exit 1
}
ok() {
  echo "test-installer: ok: $*"
}

[ -f "$setup" ] || fail "no installer at $1"
for tool in wine wineboot wineserver winepath Xvfb; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh --windows-cross)"
done

source "$(dirname "$0")/wine.sh"
wine_use_prefix "${ZERIVO_WINEPREFIX:-${HOME:-/root}/.cache/zerivo-wine-installer}"

UNINST_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZerivoOCR'

work=$(mktemp -d "${TMPDIR:-/tmp}/zerivo-installer.XXXXXX")
cleanup() {
  if [ -n "${XVFB_PID:-}" ]; then
    wineserver -k 2>/dev/null || true
  fi
  stop_private_x
  rm -rf "$work"
}
trap cleanup EXIT

# The installer shows no window with /S, but wine's desktop and services still want X.
start_private_x "$work/x" || fail "Xvfb did not start"
started=$SECONDS
wine_prepare_prefix || fail "wine could not make its prefix $WINEPREFIX"

# A Windows folder of the current wine user, as a Unix path.
unix_folder() {
  local win
  win=$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')
  if [ -z "$win" ] || [ "$win" = "%$1%" ]; then
    fail "wine does not know %$1%"
  fi
  winepath -u "$win" 2>/dev/null | sed 's:/*$::'
}
appdata=$(unix_folder APPDATA)
localappdata=$(unix_folder LOCALAPPDATA)
userprofile=$(unix_folder USERPROFILE)
instdir="$localappdata/Programs/ZerivoOCR"
menu="$appdata/Microsoft/Windows/Start Menu/Programs/Zerivo OCR"
config="$appdata/ZerivoOCR/zerivo_config.json"
desktop_link="$userprofile/Desktop/Zerivo OCR.lnk"
# Wine links the profile's Desktop, Documents... to the Unix home, where a faulty installer's
# shortcuts would end up: plain folders inside the prefix instead.
for folder in "$userprofile"/*; do
  if [ -L "$folder" ]; then
    rm "$folder"
    mkdir "$folder"
  fi
done

# One value of the uninstall key ("" when the key or the value is missing).
reg_value() {
  wine reg query "$UNINST_KEY" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; exit }'
}
key_exists() {
  wine reg query "$UNINST_KEY" >/dev/null 2>&1
}
# wait_until <seconds> <what> <command...>: polls the command until it succeeds.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what (waited ${limit}s)"
    sleep 0.2
  done
}
gone() {
  [ ! -e "$1" ]
}
run_setup() {
  local status=0
  timeout 300 wine "$setup" /S "$@" >"$work/setup.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/setup.log" >&2; fail "setup.exe /S $* exited with $status"; }
}
# Uninstalls the way Windows' "Apps" list does with QuietUninstallString. The uninstaller
# copies itself to a temporary folder and returns at once; its copy ends by removing the
# install folder.
run_uninstaller() {
  local dir=$1
  local status=0
  timeout 120 wine "$dir/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/uninstall.log" >&2; fail "uninstall.exe /S exited with $status"; }
  wait_until 120 "the uninstaller did not remove $dir" gone "$dir"
}
check_installed() {
  local dir=$1 windir
  windir=$(winepath -w "$dir" 2>/dev/null | tr -d '\r')
  [ -f "$dir/zerivo.exe" ] || fail "no zerivo.exe in $dir"
  [ -f "$dir/uninstall.exe" ] || fail "no uninstall.exe in $dir"
  [ -f "$menu/Zerivo OCR.lnk" ] || fail "no Start-menu shortcut $menu/Zerivo OCR.lnk"
  [ ! -e "$desktop_link" ] || fail "a silent install made a desktop shortcut ($desktop_link)"
  ok "files and Start-menu shortcut in $windir"

  key_exists || fail "no uninstall key $UNINST_KEY"
  local display_version location uninstall quiet size
  display_version=$(reg_value DisplayVersion)
  if [ -n "$version" ]; then
    [ "$display_version" = "$version" ] ||
      fail "DisplayVersion is '$display_version', expected '$version'"
  else
    [ -n "$display_version" ] || fail "no DisplayVersion in $UNINST_KEY"
  fi
  location=$(reg_value InstallLocation)
  [ "$location" = "$windir" ] || fail "InstallLocation is '$location', expected '$windir'"
  uninstall=$(reg_value UninstallString)
  [ "$uninstall" = "\"$windir\\uninstall.exe\"" ] ||
    fail "UninstallString is '$uninstall', expected '\"$windir\\uninstall.exe\"'"
  quiet=$(reg_value QuietUninstallString)
  [ "$quiet" = "\"$windir\\uninstall.exe\" /S" ] || fail "QuietUninstallString is '$quiet'"
  size=$(reg_value EstimatedSize)
  if ! [[ "$size" =~ ^0x[0-9a-fA-F]+$ ]] || [ $((size)) -eq 0 ]; then
    fail "EstimatedSize is '$size', expected a size in KB"
  fi
  ok "uninstall key: DisplayVersion $display_version, EstimatedSize $((size)) KB"
}
check_uninstalled() {
  local dir=$1
  local windir
  windir=$(winepath -w "$dir" 2>/dev/null | tr -d '\r')
  gone "$dir" || fail "$windir is still there after uninstalling"
  gone "$menu" || fail "the Start-menu folder $menu is still there after uninstalling"
  ! key_exists || fail "the uninstall key $UNINST_KEY is still there after uninstalling"
  [ -f "$config" ] || fail "the uninstaller removed the user's configuration $config"
  [ "$(cat "$config")" = "$config_text" ] ||
    fail "the user's configuration $config changed while uninstalling"
  ok "uninstalled from $windir; the user's configuration is untouched"
}

# Leftovers of an earlier run that stopped halfway.
if [ -f "$instdir/uninstall.exe" ]; then
  wine "$instdir/uninstall.exe" /S >/dev/null 2>&1 || true
  wait_until 60 "could not clear an earlier install in $instdir" gone "$instdir"
fi
wine reg delete "$UNINST_KEY" /f >/dev/null 2>&1 || true
rm -rf "$instdir" "$menu" "$desktop_link" "$appdata/ZerivoOCR" "$WINEPREFIX/drive_c/zerivo test"

# The user's configuration, from an earlier version: no install or uninstall may touch it.
mkdir -p "$(dirname "$config")"
config_text="{\"test-installer\": \"$(date +%s%N)\", \"ocr_language\": \"chi_sim\"}"
printf '%s' "$config_text" >"$config"

run_setup
check_installed "$instdir"

if [ -n "$version" ]; then
  output=$(cd "$instdir" && timeout 60 wine ./zerivo.exe --version 2>/dev/null | tr -d '\r') ||
    fail "zerivo.exe --version failed: $output"
  [[ "$output" == *"Zerivo OCR $version"* ]] ||
    fail "zerivo.exe --version printed '$output', expected 'Zerivo OCR $version'"
  ok "zerivo.exe --version: $output"
fi

# An update over the installed program (not running) must go through.
run_setup
check_installed "$instdir"
ok "installed again over the same folder"

# A zerivo.exe that cannot be written, as while the program runs: cmd holds it open, shared
# for reading only, as the input of a notepad that runs until it is killed. Both the installer
# and the uninstaller (run in place with _?= to get its exit code) must stop with exit code 2
# and leave the folder alone. cmd opens both redirections before it starts notepad: once the
# log exists, the program is held.
win_instdir=$(winepath -w "$instdir" | tr -d '\r')
cp "$instdir/zerivo.exe" "$work/zerivo.exe"
wine cmd /c "notepad < $win_instdir\zerivo.exe > $(winepath -w "$work/hold.log" | tr -d '\r')" \
  >/dev/null 2>&1 &
holder=$!
wait_until 60 "cmd did not start the process that holds zerivo.exe" test -e "$work/hold.log"
status=0
timeout 300 wine "$setup" /S >"$work/setup.log" 2>&1 || status=$?
kill -0 "$holder" 2>/dev/null || fail "the process that holds zerivo.exe ended too early"
[ "$status" -eq 2 ] || fail "setup.exe /S over a zerivo.exe in use exited with $status, expected 2"
cmp -s "$instdir/zerivo.exe" "$work/zerivo.exe" || fail "setup.exe /S changed a zerivo.exe in use"
status=0
timeout 120 wine "$instdir/uninstall.exe" /S "_?=$win_instdir" >"$work/uninstall.log" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "uninstall.exe /S with zerivo.exe in use exited with $status, expected 2"
if [ ! -f "$instdir/zerivo.exe" ] || [ ! -f "$instdir/uninstall.exe" ] || ! key_exists; then
  fail "uninstall.exe /S with zerivo.exe in use removed some of the program"
fi
wine taskkill /f /im notepad.exe >/dev/null 2>&1 || true
wait "$holder" 2>/dev/null || true
ok "installer and uninstaller stop (exit code 2) while zerivo.exe is in use"

run_uninstaller "$instdir"
check_uninstalled "$instdir"

# /D= chooses the folder; a space in it tests the quoting of the uninstall strings. /D= takes
# the rest of the command line as it is, unquoted; wine would quote one argument with spaces,
# so the folder goes in as three arguments that wine joins with single spaces.
custom="$WINEPREFIX/drive_c/zerivo test/Zerivo OCR"
run_setup '/D=C:\zerivo' 'test\Zerivo' 'OCR'
check_installed "$custom"
gone "$instdir" || fail "/D= was ignored: $instdir exists"
run_uninstaller "$custom"
check_uninstalled "$custom"
rm -rf "$WINEPREFIX/drive_c/zerivo test" "$appdata/ZerivoOCR"

echo "test-installer: all checks passed in $((SECONDS - started))s ($(basename "$setup"))"
