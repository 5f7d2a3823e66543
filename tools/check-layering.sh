#!/usr/bin/env bash
# The layering, checked on the includes: the base (Ostrel.Threading) includes no other layer, the
# decoder only the base, and the diagnostics and the core never the decoder. Run from the tests.
set -eu
root="${1:-$(dirname "$0")/..}"
cd "$root"
status=0
check() { # folder, then the include prefixes it may not use
    local folder="$1"
    shift
    for prefix in "$@"; do
        if grep -rnE "#include \"${prefix}/" "$folder" --include='*.h' --include='*.cpp'; then
            echo "layering: $folder includes $prefix/" >&2
            status=1
        fi
    done
}
check Ostrel.Threading Tarvo Ostrel.Diagnostics Ostrel.Peekora.Core
check Tarvo Ostrel.Diagnostics Ostrel.Peekora.Core
check Ostrel.Diagnostics Tarvo Ostrel.Peekora.Core
check Ostrel.Peekora.Core Tarvo
[ "$status" = 0 ] && echo "layering holds"
exit "$status"
