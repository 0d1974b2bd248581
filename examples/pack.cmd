#!/bin/sh
# pack.cmd of the sample BBS. The door runs it with $1 the archiver's key letter, $2 the
# archive to make and $3 the text bundle, or for the offline reader's packet (an archiver
# whose extension is QWK, with qwk_bbsid in kzp.ctl) the directory that holds the packet's
# files, ending in '/'; standard output and error are the sysop's console.
# The door looks only for the archive, not at the exit status; a letter this script does not
# know ends it with status 1 and no archive.
case "$1" in
  Z) exec zip -j -q "$2" "$3" ;;
  K) exec zip -j -q "$2" "$3"* ;;
  *) echo "pack.cmd: no archiver for the key '$1'" >&2; exit 1 ;;
esac
