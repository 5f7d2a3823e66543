#!/usr/bin/env bash
# Checks the archive that ZipExternal.WritesArchiveForExternalReaders left, with unzip and Python.
set -eu
zip=$1
unzip -tq "$zip"
python3 - "$zip" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
want = {"diagnostics.txt": b"level=2\n", "\u65e5\u672c-\u00e9.log": b"q" * 200000}
got = {i.filename: z.read(i) for i in z.infolist()}
assert got == want, sorted(got)
PY
echo "zip archive accepted by unzip and zipfile"
