#!/bin/sh
# uload.cmd of the sample BBS. The door runs it for the caller's reply packet with $1 the
# protocol's key letter, $2 the path the packet is to have (BBSID.REP in a fresh directory of
# its own, ending in /BBSID.REP), $3 the port number and $4 the caller's rate (missing when the
# BBS gave none), on the caller's line as standard input and output; standard error is the
# sysop's console. It runs with a file size limit just above kzp.ctl's reply_archive_limit: a
# larger packet stops while it arrives. Exit status 0 tells the door the packet has come (the
# receiver's own result). Zmodem and Ymodem carry the file's name, so rz and rb receive into
# the directory (the door looks for BBSID.REP there in any letter case); Xmodem carries none,
# so rx is told the name. -R: the sender's file names are taken in the restricted way (no
# directories, nothing outside the directory).
dir=${2%/*}
case "$1" in
  Z) cd "$dir" && exec rz -q -R ;;
  Y) cd "$dir" && exec rb -q -R ;;
  X) exec rx -q -R "$2" ;;
  *) echo "uload.cmd: no transfer program for the key '$1'" >&2; exit 1 ;;
esac
