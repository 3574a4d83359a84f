; The sample game's user-interface module: a menu of one picture. At init it
; registers the picture and a font; its refresh, while disconnected, draws
; the picture over the screen and, along the bottom, a bar as long as the
; connection state (40 units a state); once connecting it closes the menu
; and draws nothing, so the game has the screen and the keys. Setting the main or in-game menu takes the keys (the
; interface's catcher bit); Escape gives them back. Its own console
; command "ui_state" prints the connection state as a row of '#'.
;
; Entry points (call number, then arguments): 0 API version, 1 init (in
; game), 2 shutdown, 3 key event (key, down), 4 mouse event, 5 refresh
; (time), 6 is full screen, 7 set active menu (menu), 8 console command,
; 9 draw connect screen (overlay).

	.syscall Print 1
	.syscall Argv 11
	.syscall RegisterShaderNoMip 20
	.syscall StretchPic 27
	.syscall GetCatcher 40
	.syscall SetCatcher 41
	.syscall GetClientState 44
	.syscall RegisterFont 55

	.code
; With "enter 48" the call number is at local 56, its arguments from 60 on.
vmMain:
	enter 48
	local 56
	load4
	const 0
	eq version
	local 56
	load4
	const 1
	eq init
	local 56
	load4
	const 2
	eq shutdown
	local 56
	load4
	const 3
	eq key
	local 56
	load4
	const 5
	eq refresh
	local 56
	load4
	const 7
	eq menu
	local 56
	load4
	const 8
	eq command
	const 0                     ; no mouse use, never full screen, no connect screen
	leave 48

version:
	const 6
	leave 48

init:
	const picture               ; the store's address goes under the result
	const pictureName
	arg 8
	syscall RegisterShaderNoMip
	store4
	const fontName
	arg 8
	const 16
	arg 12
	const font
	arg 16
	syscall RegisterFont
	pop
	const initText
	arg 8
	syscall Print
	pop
	const 0
	leave 48

shutdown:
	const shutdownText
	arg 8
	syscall Print
	pop
	const 0
	leave 48

; key(key, down): Escape pressed closes the menu.
key:
	local 64
	load4
	const 0
	eq keyDone
	local 60
	load4
	const 27
	ne keyDone
	const 0
	arg 8
	syscall SetCatcher
	pop
keyDone:
	const 0
	leave 48

; menu(kind): any menu takes the keys, none gives them back.
menu:
	local 60
	load4
	const 0
	eq menuNone
	const 2
	arg 8
	syscall SetCatcher
	pop
	const 0
	leave 48
menuNone:
	const 0
	arg 8
	syscall SetCatcher
	pop
	const 0
	leave 48

; refresh: the picture over the screen, then the state bar.
refresh:
	const clientState
	arg 8
	syscall GetClientState
	pop
	const clientState           ; once connecting, the game has the screen and the keys
	load4
	const 1
	eq drawMenu
	const 0
	arg 8
	syscall SetCatcher
	pop
	const 0
	leave 48
drawMenu:
	const 0
	cvif
	arg 8
	const 0
	cvif
	arg 12
	const 640
	cvif
	arg 16
	const 480
	cvif
	arg 20
	const 0
	cvif
	arg 24
	const 0
	cvif
	arg 28
	const 1
	cvif
	arg 32
	const 1
	cvif
	arg 36
	const picture
	load4
	arg 40
	syscall StretchPic
	pop
	const 0
	cvif
	arg 8
	const 460
	cvif
	arg 12
	const clientState
	load4
	const 40
	muli
	cvif
	arg 16
	const 20
	cvif
	arg 20
	const 0
	cvif
	arg 24
	const 0
	cvif
	arg 28
	const 1
	cvif
	arg 32
	const 1
	cvif
	arg 36
	const picture
	load4
	arg 40
	syscall StretchPic
	pop
	const 0
	leave 48

; command: "ui_state" prints one '#' a connection state and a line feed;
; any other command is not the interface's.
command:
	const 0
	arg 8
	const word
	arg 12
	const 16
	arg 16
	syscall Argv
	pop
	const 0
	local 40                    ; i = 0
	store4
compare:
	local 40
	load4
	const word
	add
	load1
	local 40
	load4
	const stateCommand
	add
	load1
	ne unknown
	local 40
	load4
	const word
	add
	load1
	const 0
	eq known
	local 40
	local 40
	load4
	const 1
	add
	store4
	const compare
	jump
unknown:
	const 0
	leave 48
known:
	const clientState
	arg 8
	syscall GetClientState
	pop
	const 0
	local 44                    ; n = 0
	store4
hashes:
	local 44
	load4
	const clientState
	load4
	gei hashesDone
	const hash
	arg 8
	syscall Print
	pop
	local 44
	local 44
	load4
	const 1
	add
	store4
	const hashes
	jump
hashesDone:
	const lineFeed
	arg 8
	syscall Print
	pop
	const 1
	leave 48

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused

	.lit
pictureName: .string "ui/menuback"
fontName: .string "fonts/uifont"
initText: .string "demojw: ui init\n"
shutdownText: .string "demojw: ui shutdown\n"
stateCommand: .string "ui_state"
hash: .string "#"
lineFeed: .string "\n"

	.bss
picture: .space 4
word: .space 16
clientState: .space 3084
font: .space 20548
