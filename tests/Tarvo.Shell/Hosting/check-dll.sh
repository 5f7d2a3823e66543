#!/usr/bin/env bash
# Drives the built Tarvo.Shell.dll the way Windows does, in the Wine harness's own prefix:
#   check-dll.sh HARNESS STATE DLL OBJDUMP SCENARIO [CLIENT FIXTURES]
# Scenarios: exports, machine, user, install, verify, client.
set -u
harness=$1 state=$2 dll=$3 objdump=$4 scenario=$5
failures=0
w() { bash "$harness" run "$state" "$@"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The data of one value ("" for the default) or nothing when the key or value is missing.
value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then out=$(w reg query "$key" /ve 2>/dev/null); else out=$(w reg query "$key" /v "$name" 2>/dev/null); fi
  printf '%s\n' "$out" | tr -d '\r' | awk -F'    ' '/REG_/ { print $NF; exit }' | sed 's/^(value not set)$//'
}
has_key() { w reg query "$1" >/dev/null 2>&1; }
expect_value() {
  local got; got=$(value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 [${2:-(default)}] is '$got', expected '$3'"
}
expect_contains() {
  local got; got=$(value "$1" "$2")
  case "$got" in *"$3"*) ;; *) fail "$1 [${2:-(default)}] is '$got', expected to contain '$3'" ;; esac
}
expect_key() { has_key "$1" || fail "missing key $1"; }
expect_no_key() { ! has_key "$1" || fail "key $1 should be gone"; }

thumb='{3f412179-69d2-41e8-95b6-ec04769b024a}'
preview='{2f67eacb-839c-4804-bc7c-8f8502ec4077}'
property='{a7f3c921-6d48-4e2b-9f5c-1b8e3d07a264}'
wic='{bb2ed6e8-7b0a-445f-9349-084df0773af7}'
thumb_iid='{e357fccd-a995-4576-b01f-234630154e96}'
preview_iid='{8895b1c6-b41f-4c1c-a562-0d564250836f}'
foreign='{11111111-2222-3333-4444-555555555555}'
apps='HKLM\Software\Microsoft\Windows\CurrentVersion'
uninstall="$apps\\Uninstall\\OstrelKemdale.JPEG2000ShellIntegration"

registered_layout() { # ROOT
  local root=$1 c="$1\\Software\\Classes"
  for clsid in "$thumb" "$preview" "$property" "$wic"; do
    expect_contains "$c\\CLSID\\$clsid\\InprocServer32" "" "Tarvo.Shell.dll"
    expect_value "$c\\CLSID\\$clsid\\InprocServer32" ThreadingModel Both
    expect_value "$c\\CLSID\\$clsid" AppID '{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}'
  done
  expect_value "$c\\CLSID\\$thumb" "" "Jp 2 Thumbnail Handler"
  expect_value "$c\\CLSID\\$wic" DisplayName "Jp 2 Wic Decoder"
  for ext in .jp2 .j2k .j2c .jpc .jpt .jph; do
    expect_value "$c\\SystemFileAssociations\\$ext\\ShellEx\\$thumb_iid" "" "$thumb"
    expect_value "$c\\SystemFileAssociations\\$ext\\ShellEx\\$preview_iid" "" "$preview"
    expect_value "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\$ext" "" "$property"
    expect_contains "$c\\SystemFileAssociations\\$ext" InfoTip "System.Image.Dimensions"
  done
  expect_value "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers" "$preview" "Jp 2 Preview Handler"
  expect_no_key "$c\\CLSID\\{7ed96837-96f0-4812-b211-f13c24117ed3}\\Instance\\$wic"
}

case "$scenario" in
exports)
  names=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && !/Table/ { print $NF }' | sort | tr '\n' ' ')
  expected="DllCanUnloadNow DllGetClassObject DllInstall DllRegisterServer DllUnregisterServer InstallShell UninstallShell "
  [ "$names" = "$expected" ] || fail "exports are '$names'"
  "$objdump" -p "$dll" | grep -qi 'DLL Name: libstdc++\|DLL Name: libgcc\|DLL Name: libwinpthread' && fail "the runtime is not static"
  ;;
machine)
  w reg add "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\$thumb_iid" /ve /d "$foreign" /f >/dev/null 2>&1
  w regsvr32 /s "$dll" || fail "regsvr32 answered $?"
  registered_layout HKLM
  expect_value "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\$thumb_iid" "$thumb" "$foreign"
  expect_no_key "HKCU\\Software\\Classes\\CLSID\\$thumb"
  w regsvr32 /u /s "$dll" || fail "regsvr32 /u answered $?"
  for clsid in "$thumb" "$preview" "$property" "$wic"; do expect_no_key "HKLM\\Software\\Classes\\CLSID\\$clsid"; done
  expect_value "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\$thumb_iid" "" "$foreign"
  expect_value "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\$thumb_iid" "$thumb" ""
  expect_value "HKLM\\Software\\Classes\\SystemFileAssociations\\.j2k\\ShellEx\\$thumb_iid" "" ""
  [ -z "$(value "$apps\\PreviewHandlers" "$preview")" ] || fail "the preview list keeps our class"
  w reg delete "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx\\$thumb_iid" /f >/dev/null 2>&1
  ;;
user)
  w regsvr32 /s /n /i:user "$dll" || fail "regsvr32 /n /i:user answered $?"
  registered_layout HKCU
  expect_no_key "HKLM\\Software\\Classes\\CLSID\\$thumb"
  w regsvr32 /u /s /n /i:user "$dll" || fail "regsvr32 /u /n /i:user answered $?"
  for clsid in "$thumb" "$preview" "$property" "$wic"; do expect_no_key "HKCU\\Software\\Classes\\CLSID\\$clsid"; done
  ;;
install)
  folder="$state/prefix/drive_c/ProgramData/Ostrel Kemdale/QuarnelShell"
  w rundll32 "$dll,InstallShell" any words here || fail "rundll32 InstallShell answered $?"
  staged="$folder/Tarvo.Shell.1.0.0.dll"
  [ -f "$staged" ] || fail "no staged $staged"
  cmp -s "$dll" "$staged" || fail "the staged DLL differs from the built one"
  staged_win='C:\ProgramData\Ostrel Kemdale\QuarnelShell\Tarvo.Shell.1.0.0.dll'
  expect_value "$uninstall" DisplayName "Quarnel Preview Shell Integration"
  expect_value "$uninstall" UninstallString "rundll32.exe \"$staged_win\",UninstallShell"
  expect_value "$uninstall" DisplayVersion "1.0.0"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$thumb" Version "1.0.0"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$preview\\InprocServer32" "" "$staged_win"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$wic" FriendlyName "Ostrel Kemdale JPEG 2000 Decoder"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$wic\\Patterns\\1" Pattern "FF4FFF51"
  expect_value "HKLM\\Software\\Classes\\CLSID\\{7ed96837-96f0-4812-b211-f13c24117ed3}\\Instance\\$wic" CLSID "$wic"
  expect_value "HKLM\\Software\\Classes\\SystemFileAssociations\\.jph\\ShellEx\\$preview_iid" "" "$preview"
  w rundll32 "$dll,UninstallShell" || fail "rundll32 UninstallShell answered $?"
  for key in "$uninstall" "HKLM\\Software\\Classes\\CLSID\\$thumb" "HKLM\\Software\\Classes\\CLSID\\$wic" \
             "HKLM\\Software\\Classes\\CLSID\\$property" "HKLM\\Software\\Classes\\SystemFileAssociations\\.jp2\\ShellEx"; do
    expect_no_key "$key"
  done
  [ ! -e "$folder" ] || fail "the staging folder is still there"
  ;;
verify)
  # The staged copy is registered only with the hash given; a refusal ends rundll32 with a failure code.
  folder="$state/prefix/drive_c/ProgramData/Ostrel Kemdale/QuarnelShell"
  staged_win='C:\ProgramData\Ostrel Kemdale\QuarnelShell\Tarvo.Shell.1.0.0.dll'
  hash=$(sha256sum "$dll" | cut -d' ' -f1)
  tampered="$state/tampered/Tarvo.Shell.dll"
  mkdir -p "$(dirname "$tampered")" && cp "$dll" "$tampered" && printf 'x' >> "$tampered"
  w rundll32 "$dll,UninstallShell" # from a clean state
  refused() { # LABEL DLL ARGS...
    local label=$1 from=$2 rc; shift 2
    w rundll32 "$from,InstallShell" "$@"; rc=$?
    [ "$rc" -ne 0 ] || fail "$label: InstallShell answered 0"
    for key in "$uninstall" "HKLM\\Software\\Classes\\CLSID\\$thumb" "HKLM\\Software\\Classes\\CLSID\\$wic"; do
      has_key "$key" && fail "$label: $key was written"
    done
    [ ! -e "$folder/Tarvo.Shell.1.0.0.dll" ] || fail "$label: the unverified copy stayed staged"
    # Wine reports the user as every file's owner, so a staging folder left behind counts as one a
    # standard user made and is refused on the next run: each case starts without one.
    rm -rf "$folder"
  }
  mkdir -p "$folder"
  refused "folder not owned by Administrators" "$dll" "sha256=$hash"
  refused "wrong hash" "$dll" "sha256=$(printf '0%.0s' $(seq 64))"
  refused "malformed hash" "$dll" "sha256=${hash:1}"
  refused "tampered copy" "$tampered" "sha256=$hash"
  w rundll32 "$dll,InstallShell" "sha256=$hash" || fail "InstallShell with the right hash answered $?"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$thumb\\InprocServer32" "" "$staged_win"
  expect_value "HKLM\\Software\\Classes\\CLSID\\$thumb" Version "1.0.0"
  cmp -s "$dll" "$folder/Tarvo.Shell.1.0.0.dll" || fail "the staged DLL differs from the built one"
  w rundll32 "$dll,UninstallShell" "sha256=$hash" || fail "UninstallShell answered $?"
  expect_no_key "HKLM\\Software\\Classes\\CLSID\\$thumb"
  rm -rf "$state/tampered"
  ;;
client)
  client=$6 fixtures=$7
  w rundll32 "$dll,InstallShell" || fail "rundll32 InstallShell answered $?"
  w "$client" "$fixtures" || fail "the test client answered $?"
  w rundll32 "$dll,UninstallShell" || fail "rundll32 UninstallShell answered $?"
  ;;
*)
  echo "unknown scenario $scenario"; exit 2 ;;
esac
if [ "$failures" -ne 0 ]; then echo "$scenario: $failures failed"; exit 1; fi
echo "$scenario: 1 passed, 0 failed"
