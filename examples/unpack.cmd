#!/bin/sh
# unpack.cmd of the sample BBS. The door runs it for the caller's reply packet with $1 the
# key letter of the packet's archiver (the one whose extension is QWK), $2 the packet
# (BBSID.REP), $3 the fresh directory to unpack into, ending in '/', and $4 the one member the
# door reads, BBSID.MSG; standard input is /dev/null, standard output and error the sysop's
# console. It runs with a file size limit just above kzp.ctl's reply_packet_limit: a member
# that unpacks larger stops while it is written. Only that member is unpacked, in any letter
# case of its name (-C: readers write bbsid.msg as well), and only from the top of the archive.
# Exit status 0 tells the door it was unpacked.
case "$1" in
  K) exec unzip -qq -C -o "$2" "$4" -d "$3" ;;
  *) echo "unpack.cmd: no unpacker for the key '$1'" >&2; exit 1 ;;
esac
