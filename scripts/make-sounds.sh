#!/usr/bin/env bash
# Regenerates the shipped sounds resources/voice/alarm.mp3 and temp_reversed.mp3.
# They are synthesised here (two-tone beeps and a rising sweep), so no recording is needed.
# Needs sox with MP3 support (Debian: sox libsox-fmt-mp3); not needed for building.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/voice
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fmt=(-r 44100 -c 1 -b 16)
tone() {  # file seconds frequency
  sox -n "${fmt[@]}" "$tmp/$1.wav" synth "$2" sine "$3" fade h 0.005 "$2" 0.02 vol 0.8
}
tone hi 0.12 1320
tone lo 0.12 880
sox -n "${fmt[@]}" "$tmp/gap.wav" trim 0 0.04
sox -n "${fmt[@]}" "$tmp/rest.wav" trim 0 0.10
sox -n "${fmt[@]}" "$tmp/sweep.wav" synth 0.35 sine 600-1500 fade h 0.01 0.35 0.05 vol 0.8

pair=("$tmp/hi.wav" "$tmp/gap.wav" "$tmp/lo.wav" "$tmp/gap.wav")
sox "${pair[@]}" "${pair[@]}" "${pair[@]}" "$tmp/rest.wav" "$tmp/sweep.wav" "$tmp/alarm.wav"
sox "$tmp/alarm.wav" "$tmp/reversed.wav" reverse

sox "$tmp/alarm.wav" -C 128 "$out/alarm.mp3"
sox "$tmp/reversed.wav" -C 128 "$out/temp_reversed.mp3"
echo "make-sounds: wrote $out/alarm.mp3 and $out/temp_reversed.mp3"
