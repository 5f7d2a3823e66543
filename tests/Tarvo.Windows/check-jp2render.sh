#!/usr/bin/env bash
# jp2render end to end under the Wine harness: a conformance file becomes an RGB_ALPHA PAM of
# its size; a file that is not JPEG 2000 exits 1 with the message on the last stderr line.
#   check-jp2render.sh HARNESS STATE JP2RENDER SHARED SCRATCH
set -u
harness=$1 state=$2 exe=$3 shared=$4 scratch=$5
mkdir -p "$scratch"
run() { bash "$harness" run "$state" "$exe" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

run "$shared/conformance/jp2/file1.jp2" "$scratch/file1.pam" --road cpu --no-stretch --max-side 768 \
    2>"$scratch/err.txt" || fail "file1 exited $?: $(cat "$scratch/err.txt")"
header=$(head -c 69 "$scratch/file1.pam" | tr '\n' ' ')
[ "$header" = "P7 WIDTH 768 HEIGHT 512 DEPTH 4 MAXVAL 255 TUPLTYPE RGB_ALPHA ENDHDR " ] || fail "header: $header"
size=$(stat -c %s "$scratch/file1.pam")
[ "$size" -eq $((69 + 768 * 512 * 4)) ] || fail "size $size"

echo "not a JPEG 2000 file" > "$scratch/junk.jp2"
run "$scratch/junk.jp2" "$scratch/junk.pam" 2>"$scratch/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "junk exited $rc"
last=$(tail -n 1 "$scratch/err.txt" | tr -d '\r')
case "$last" in *.) ;; *) fail "last stderr line: $last" ;; esac
[ ! -e "$scratch/junk.pam" ] || fail "junk wrote a PAM"

run "$scratch/junk.jp2" "$scratch/junk.pam" --road nowhere 2>"$scratch/err.txt"
[ $? -eq 1 ] || fail "a bad road was accepted"
echo "jp2render checks passed"
