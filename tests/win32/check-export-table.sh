#!/bin/sh
# Checks Sonvex.dll's export and import tables with objdump:
#   check-export-table.sh OBJDUMP DLL EXPECTED_EXPORTS FORMAT
# EXPECTED_EXPORTS lists "ordinal name" lines. The DLL must be of FORMAT
# (objdump's pei-i386 for PE32 on i386, pei-x86-64 for PE32+ on x86-64),
# export exactly those names at those ordinals, and import system DLLs only.
set -eu
objdump=$1
dll=$2
expected=$3
format=$4

dump=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$dump" "$actual"' EXIT
"$objdump" -p "$dll" >"$dump"
failed=0

"$objdump" -f "$dll" | grep -q "file format $format\$" || {
  echo "FAIL: $dll is not a $format image"
  failed=1
}

# The name table lists "[index] name" with index = ordinal - ordinal base;
# the address table must hold those ordinals and no others.
base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' "$dump")
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dump" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
  awk -v base="${base:-0}" '{ print $1 + base, $2 }' | sort -n >"$actual"
if ! diff -u "$expected" "$actual"; then
  echo "FAIL: the export table differs from $expected (- expected, + actual)"
  failed=1
fi
addresses=$(sed -n 's/^[[:space:]]*\[ *[0-9]*\] +base\[ *\([0-9]*\)\].*/\1/p' "$dump" | tr '\n' ' ')
ordinals=$(cut -d' ' -f1 "$expected" | tr '\n' ' ')
if [ "$addresses" != "$ordinals" ]; then
  echo "FAIL: the export address table holds the ordinals $addresses, expected $ordinals"
  failed=1
fi

# Imports: system DLLs only, no runtime DLL of the compiler.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$dump")
echo "imports: $(echo "$imports" | tr '\n' ' ')"
for import in $imports; do
  case $(echo "$import" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll) ;;
    *)
      echo "FAIL: $dll imports $import"
      failed=1
      ;;
  esac
done
[ -n "$imports" ] || { echo "FAIL: no import table found"; failed=1; }

exit $failed
