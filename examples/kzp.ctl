; kzp.ctl of the sample BBS
multitasker none
export_path out\
packer ZIP Z :Zip archive
packer TXT N :Plain text, no compression
protocol Z :Zmodem
protocol X :Xmodem
protocol Y :Ymodem
msg_limit Normal 200
msg_limit Sysop 0
; A log of every call (the door's start and end, each download, each problem), one line per
; event; remove the ';' to keep it.
;call_log kz_calls.log
