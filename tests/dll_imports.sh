# Sourced by the DLL export checks. check_system_imports LIBRARY TABLE [DLL...]:
# every DLL that LIBRARY (whose `objdump -p` output is TABLE) imports from is
# one of the system's own, or one of the further DLL names given; sets
# $imports to the list, exits 1 otherwise. A DLL of the MinGW runtime
# (libgcc, libstdc++, winpthread) would have to ship beside the library.
check_system_imports() {
  lib_=$1
  table_=$2
  shift 2
  allowed_="kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+"
  for extra_ in "$@"; do allowed_="$allowed_|$extra_"; done
  imports=$(printf '%s\n' "$table_" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  foreign_=$(printf '%s\n' "$imports" | grep -viE "^($allowed_)\.dll$" || true)
  if [ -n "$foreign_" ]; then
    echo "$lib_ needs DLLs that are not the system's:" >&2
    printf '%s\n' "$foreign_" >&2
    exit 1
  fi
}
