#!/bin/sh
# dload.cmd of the sample BBS. The door runs it with $1 the protocol's key letter, $2 the
# archive, $3 the port number and $4 the caller's rate (missing when the BBS gave none), on the
# caller's line as standard input and output; standard error is the sysop's console. Exit
# status 0 tells the door the mail has reached the caller (sz's own result); any other leaves
# the caller's last-read pointers where they were. A letter this script does not know ends it
# with status 1.
case "$1" in
  Z) exec sz -q "$2" ;;
  Y) exec sb -q "$2" ;;
  X) exec sx -q "$2" ;;
  *) echo "dload.cmd: no transfer program for the key '$1'" >&2; exit 1 ;;
esac
