#!/usr/bin/env bash
# Checks the report that ReportExternal.WritesReportForExternalReaders saved: unzip and Python's
# zipfile must accept it, and its entries must be the log folder's *.log files and the switch,
# byte for byte, under their UTF-8 names.
set -eu
root=$1
shopt -s nullglob
zips=("$root"/out/Quarnel-Preview-diagnostics-*.zip)
[ ${#zips[@]} -eq 1 ] || { echo "expected one report in $root/out, found ${#zips[@]}: $(ls -A "$root/out")"; exit 1; }
[ "$(ls -A "$root/out" | wc -l)" -eq 1 ] || { echo "stray files beside the report: $(ls -A "$root/out")"; exit 1; }
unzip -tq "${zips[0]}"
python3 - "${zips[0]}" "$root/logs" <<'PY'
import os, re, sys, zipfile
path, logs = sys.argv[1], sys.argv[2]
assert re.fullmatch(r"Quarnel-Preview-diagnostics-\d{8}-\d{6}\.zip", os.path.basename(path)), path
z = zipfile.ZipFile(path)
assert z.testzip() is None
names = [n for n in os.listdir(logs) if n.lower().endswith(".log") and os.path.isfile(os.path.join(logs, n))]
want = {n: open(os.path.join(logs, n), "rb").read() for n in names + ["diagnostics.txt"]}
infos = z.infolist()
got = {i.filename: z.read(i) for i in infos}
assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos)
assert infos[-1].filename == "diagnostics.txt", [i.filename for i in infos]
assert "\u65e5\u672c-\u00e9-5.log" in got, sorted(got)
assert got == want, (sorted(got), sorted(want))
PY
echo "diagnostics report accepted by unzip and zipfile"
