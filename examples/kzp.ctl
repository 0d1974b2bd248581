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
