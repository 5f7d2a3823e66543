#!/bin/bash
# Drives Quarnel.exe under the Wine harness: check-quarnel.sh HARNESS STATE EXE FIXTURE WORK SCENARIO
set -euo pipefail
harness=$1 state=$2 exe=$3 fixture=$4 work=$5 scenario=$6
rm -rf "$work" && mkdir -p "$work"
win() { echo "Z:$1" | sed 's|/|\\|g'; }
run() { bash "$harness" run "$state" "$exe" "$@"; }

case "$scenario" in
batch)
  # A fixed client size makes the viewer's state line the same on every run: 1000x720 leaves the
  # viewer 800x600 beside the navigation pane, under the title band, page header and commands.
  printf '%s\n' "resize 1000 720" "open $(win "$fixture")" "navigate images" "zoomat 4 100" "zoom two" "zoomat 4 100 100" \
    "scroll 50 50" "dump $(win "$work/d.txt")" "navigate export" "export $(win "$work/png")" \
    "navigate exportpdf" "export $(win "$work/pdf")" "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" "$(win "$fixture")" /hdl "/batch:$(win "$work/script.txt")"
  test -f "$work/d.txt" || { echo "no dump written"; exit 1; }
  dump=$(cat "$work/d.txt")
  # zoomat with three numbers leaves the fit mode None; no line end follows.
  expected="control:800x600 viewport:800x600 scale:1 zoom:4 offset:50,50 full:640x480 levels:1 rendered:RenderView { Width = 800, Height = 600, Zoom = 4, OffsetX = 50, OffsetY = 50 } running: pending:False visible:True busy:Collapsed data:True error: scaleBy:None"
  [ "$dump" = "$expected" ] || { printf 'unexpected dump: %s\nexpected:        %s\n' "$dump" "$expected"; exit 1; }
  # The capture of a shown window shows the image, not an empty window (headless: the scenario below).
  printf '%s\n' "resize 1000 720" "open $(win "$fixture")" "navigate images" "zoomat 4 100 100" \
    "capture $(win "$work/window.png")" "exit" > "$work/shown.txt"
  timeout 120 bash "$harness" run "$state" "$exe" "/batch:$(win "$work/shown.txt")"
  spread=$(python3 "$(dirname "$0")/png-spread.py" "$work/window.png")
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || { echo "the capture is blank (deviation $spread)"; exit 1; }
  [ "$(tail -c 1 "$work/d.txt" | od -An -c | tr -d ' ')" != '\n' ] || { echo "dump ends with a line end"; exit 1; }
  # The default sizes: the longest side of each file is the size; the name comes from the pattern.
  name=$(basename "${fixture%.*}")
  for size in 256 512; do
    png="$work/png/${name}_$size.png" pdf="$work/pdf/${name}_$size.pdf"
    test -s "$png" || { echo "missing $png"; ls -la "$work/png" || true; exit 1; }
    w=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4, $7*256+$8}')
    long=$(echo "$w" | awk '{print ($1>$2)?$1:$2}')
    [ "$long" = "$size" ] || { echo "$png is $w"; exit 1; }
    pts=$(pdfinfo "$pdf" | awk '/Page size/ {print $3, $5}')
    plong=$(echo "$pts" | awk '{print ($1>$2)?$1:$2}')
    [ "$plong" = "$size" ] || { echo "$pdf page is $pts"; exit 1; }
    [ "$w" = "$pts" ] || { echo "$png is $w but $pdf is $pts"; exit 1; }
  done
  ls "$work/png" | grep -q part && { echo "a temporary file was left"; exit 1; }
  # The export went through the export page: its folder box stored the last folder.
  file=$(find "$state/prefix/drive_c/users" -name settings.json -path '*Quarnel*' -newer "$work/script.txt" | head -1)
  folder=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("outputFolder"))' "$file")
  [ "$folder" = "$(win "$work/pdf")" ] || { echo "the export page did not store the folder: $folder"; exit 1; }
  # The interpreter logs every line; no command failed or went unknown.
  grep -q '^> dump ' "$work/script.txt.log" || { echo "no batch log"; exit 1; }
  if grep -E 'batch failed|unknown command' "$work/script.txt.log"; then exit 1; fi
  ;;
headless)
  # A hidden window's capture holds the image host's last frame, as a shown window's does.
  printf '%s\n' "resize 1000 720" "open $(win "$fixture")" "navigate images" "zoomat 4 100 100" \
    "capture $(win "$work/headless.png")" "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script.txt")"
  test -s "$work/headless.png" || { echo "no capture written"; exit 1; }
  spread=$(python3 "$(dirname "$0")/png-spread.py" "$work/headless.png")
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || { echo "the headless capture is blank (deviation $spread)"; exit 1; }
  ;;
theme)
  # Opening the settings page stores no theme; choosing one in its theme box stores it.
  find "$state/prefix/drive_c/users" -name settings.json -path '*Quarnel*' -delete 2>/dev/null || true
  printf '%s\n' "click Navsettings" "capture $(win "$work/settings.png")" "exit" > "$work/open.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/open.txt")"
  file=$(find "$state/prefix/drive_c/users" -name settings.json -path '*Quarnel*' | head -1)
  [ -n "$file" ] || { echo "no settings.json written"; exit 1; }
  theme() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("theme"))' "$file"; }
  [ "$(theme)" = "None" ] || { echo "opening the settings page stored the theme $(theme)"; exit 1; }
  printf '%s\n' "click Navsettings" "value ThemeMode 1" "exit" > "$work/choose.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/choose.txt")"
  [ "$(theme)" = "Dark" ] || { echo "the chosen theme was not stored: $(theme)"; exit 1; }
  # The other scenarios start from the default theme.
  rm -f "$file"
  ;;
handover)
  # The first instance waits headless; the second hands over its file and script and ends at once.
  printf '%s\n' "fitmode width" "dump $(win "$work/second.txt")" "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl &
  first=$!
  sleep 3
  timeout 60 bash "$harness" run "$state" "$exe" "$(win "$fixture")" "/batch:$(win "$work/script.txt")"
  echo "second instance ended with 0"
  wait "$first" || { echo "first instance failed"; exit 1; }
  dump=$(cat "$work/second.txt")
  # The handed-over file is open in the viewer: its state line, then the fit mode.
  case "$dump" in
  control:*" data:True error: scaleBy:Width") ;;
  *) echo "first instance did not run the handed-over start: $dump"; exit 1 ;;
  esac
  ;;
missing)
  # A missing and an undecodable file are reported; the app goes on to the next command.
  head -c 300 /dev/urandom > "$work/broken.jp2"
  printf '%s\n' "open Z:\\no\\such\\file.jp2" "open $(win "$work/broken.jp2")" "dump $(win "$work/d.txt")" \
    "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script.txt")"
  test -f "$work/d.txt" || { echo "the app did not go on after a missing file"; exit 1; }
  ;;
settings)
  # Closing writes settings.json with its members; a second run restores the stored placement.
  printf '%s\n' "resize 720 540" "exit" > "$work/script.txt"
  # Only a change is written, so start from no file at all.
  find "$state/prefix/drive_c/users" -name settings.json -path '*Quarnel*' -delete 2>/dev/null || true
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script.txt")"
  file=$(find "$state/prefix/drive_c/users" -name settings.json -newer "$work/script.txt" | head -1)
  [ -n "$file" ] || { echo "no settings.json written"; exit 1; }
  for member in mainPosition outputSizes preserveTransparency; do
    grep -q "\"$member\"" "$file" || { echo "settings.json lacks $member"; cat "$file"; exit 1; }
  done
  first=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mainPosition"])' "$file")
  printf '%s\n' "exit" > "$work/script2.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script2.txt")"
  second=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mainPosition"])' "$file")
  [ "$first" = "$second" ] || { echo "placement not restored: $first then $second"; exit 1; }
  ;;
panes)
  # Every pane through navigate, the settings entry by its item, back to the start, then the home
  # page's link to the settings; a start without a file lands on home, one with a file on images.
  p=$(win "$work/p.txt")
  printf '%s\n' "dumppane $p" "navigate images" "dumppane $p" "navigate Export" "dumppane $p" \
    "navigate EXPORTPDF" "dumppane $p" "navigate exportpdf" "navigate recent" "dumppane $p" "navigate settings" \
    "dumppane $p" "click Navsettings" "dumppane $p" "click BackButton" "dumppane $p" "click BackButton" \
    "dumppane $p" "click BackButton" "dumppane $p" "click BackButton" "dumppane $p" "click BackButton" \
    "dumppane $p" "click WicButton" "dumppane $p" "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script.txt")"
  expected="pane:home page:HomePage back:False
pane:images page:DocumentPage back:True
pane:export page:ExportImagePage back:True
pane:exportpdf page:ExportImagePage back:True
pane:recent page:RecentFilesPage back:True
pane:recent page:RecentFilesPage back:True
pane:settings page:SettingsPage back:True
pane:recent page:RecentFilesPage back:True
pane:exportpdf page:ExportImagePage back:True
pane:export page:ExportImagePage back:True
pane:images page:DocumentPage back:True
pane:home page:HomePage back:False
pane:settings page:SettingsPage back:True"
  [ "$(cat "$work/p.txt")" = "$expected" ] || { printf 'unexpected panes:\n%s\n' "$(cat "$work/p.txt")"; exit 1; }
  printf '%s\n' "dumppane $(win "$work/f.txt")" "exit" > "$work/file.txt"
  timeout 120 bash "$harness" run "$state" "$exe" "$(win "$fixture")" /hdl "/batch:$(win "$work/file.txt")"
  [ "$(cat "$work/f.txt")" = "pane:images page:DocumentPage back:False" ] ||
    { echo "a start with a file shows: $(cat "$work/f.txt")"; exit 1; }
  if grep -E 'batch failed|unknown command|no button' "$work/script.txt.log" "$work/file.txt.log"; then exit 1; fi
  ;;
dialog)
  # A confirmation opens as a window of its own: its buttons are there to answer it.
  printf '%s\n' "click Navsettings" "click ResetThumbnails" "wait 500" "click DialogCloseButton" "exit" > "$work/script.txt"
  timeout 120 bash "$harness" run "$state" "$exe" /hdl "/batch:$(win "$work/script.txt")"
  grep -q '^> exit' "$work/script.txt.log" || { echo "the script did not end"; exit 1; }
  if grep -E 'batch failed|unknown command|no button' "$work/script.txt.log"; then exit 1; fi
  ;;
*) echo "unknown scenario $scenario"; exit 2 ;;
esac
echo "$scenario ok"
