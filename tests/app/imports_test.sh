#!/usr/bin/env bash
# The shipped programs import only libraries that Windows takes from its own
# known DLLs: any other name the loader looks for in the program's folder
# first, where a planted copy would run with the program's rights before any
# of its code. Every other library is delay-loaded from the system folder
# (cmake/delay_load.cmake), which the import table does not list.
#   imports_test.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
# HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
# as Windows 10 (x64) has it.
known=" _wow64cpu.dll _wowarmhw.dll _xtajit.dll advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll
  difxapi.dll gdi32.dll gdiplus.dll imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll
  nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll
  shlwapi.dll user32.dll wldap32.dll wow64.dll wow64win.dll ws2_32.dll "
known=$(echo $known)
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
  if [ -z "$dlls" ]; then
    echo "$program: no import table read" >&2
    status=1
    continue
  fi
  for dll in $dlls; do
    if [[ " $known " == *" $dll "* ]]; then
      echo "$(basename "$program"): $dll"
    else
      echo "$(basename "$program"): $dll is no known DLL" >&2
      status=1
    fi
  done
done
exit $status
