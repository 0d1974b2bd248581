; kzp.ctl of the sample BBS
; Where the BBS writes the caller record before it starts the door: lastuser.bbs for a local
; call, lastusNN.bbs for node NN. Set it to the BBS's directory; '.' is the directory the door
; is started in (the sample BBS keeps its record there).
lastuser_path .
multitasker none
; The bundles and archives are made here; the directory must exist (mkdir out).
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
; A board that hands its doors a DOOR32.SYS (or DOOR.SYS) instead of the caller record:
; remove the ';' of these lines; the BBS then starts kzp with no options (see man kzp,
; DROP FILES).
;drop_file DOOR32.SYS
;caller_name alias
;security_level 0-9 Twit
;security_level 10-99 Normal
;security_level 100-255 Sysop
;
; The offline reader's packet (QWK) for callers' mail readers: remove the ';' of these lines
; and callers find "QWK packet for mail readers" among the archivers.
;qwk_bbsid KZSAMPLE
;qwk_bbs_name :The Sample Board
;qwk_place :Sampleton
;qwk_phone :+1 555 0100
;qwk_sysop :Sam Sysop
;packer QWK K :QWK packet for mail readers
; With the packet on, callers upload their readers' reply packets (KZSAMPLE.REP) with U in the
; main menu: uload.cmd receives it, unpack.cmd unpacks KZSAMPLE.MSG, and each reply is saved
; in its area. Every area the caller may read takes public replies (NetMail areas never do);
; these lines set the limits, the areas and the board's FTN address for EchoMail replies.
;reply_archive_limit 1048576
;reply_packet_limit 2097152
;reply_message_limit 65536
;reply_count_limit 200
;reply_areas *
;reply_private 1
;fido_address 2:250/1
;origin :The Sample Board, Sampleton
;echotoss_log echotoss.log
