#!/bin/sh
# Fails unless the SDK stand-in reaches dlsym, and BTSerial reaches ioctl,
# through a PLT/GOT relocation that can be redirected at run time.
set -u
sdk=$1
serial=$2
status=0
check() {
  if readelf -rW "$1" | grep -Eq "R_X86_64_(JUMP_SLOT|GLOB_DAT) +[0-9a-f]+ +$2@"; then
    echo "ok: $2 in $(basename "$1")"
  else
    echo "missing GOT relocation for $2 in $1"
    status=1
  fi
}
check "$sdk" dlsym
check "$serial" ioctl
exit $status
