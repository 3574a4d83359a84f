; The sample game's user-interface module: a menu of one picture and a small
; server browser at the console. At init it registers the picture and a font
; and resets the server-status queries; its refresh, while disconnected,
; draws the picture over the screen and, along the bottom, a yellow bar as
; long as the connection state (40 units a state); once connecting it closes
; the menu and draws nothing, so the game has the screen and the keys.
; Setting the main or in-game menu takes the keys (the interface's catcher
; bit); Escape gives them back.
;
; Its console commands:
;   ui_state                  one '#' a connection state
;   ui_servers N [refresh]    source N's list (0 local network, 1 and 2 the
;                             masters, 3 favourites): with "refresh" it asks
;                             anew (scans the local network or asks the first
;                             master); without, it marks every entry visible,
;                             pings them and prints one information string
;                             an entry (with the measured "ping"); the engine
;                             pings sources 0, 2 and 3 (1 shares the
;                             masters' list but is never pinged)
;   ui_status ADDRESS         polls the server's status: "waiting" until the
;                             answer is in, then the server's settings and
;                             one line a player
;   ui_quit                   quits, as a menu's quit entry does
;
; Entry points (call number, then arguments): 0 API version, 1 init (in
; game), 2 shutdown, 3 key event (key, down), 4 mouse event, 5 refresh
; (time), 6 is full screen, 7 set active menu (menu), 8 console command,
; 9 draw connect screen (overlay).

	.syscall Print 1
	.syscall VariableStringBuffer 5
	.syscall Argc 10
	.syscall Argv 11
	.syscall ExecuteText 12
	.syscall RegisterShaderNoMip 20
	.syscall SetColor 26
	.syscall StretchPic 27
	.syscall GetCatcher 40
	.syscall SetCatcher 41
	.syscall GetClientState 44
	.syscall RegisterFont 55
	.syscall ServerCount 65
	.syscall ServerInfo 67
	.syscall MarkVisible 68
	.syscall UpdatePings 69
	.syscall ServerStatus 82
	.syscall Strncpy 102

	.equ EXEC_NOW 0
	.equ BACKSLASH 92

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
	const white
	const whiteName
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
	const 0                     ; no address: every status record free for a new server
	arg 8
	const 0
	arg 12
	const 0
	arg 16
	syscall ServerStatus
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
	const 0                     ; the picture in its own colours, whatever was set before
	arg 8
	syscall SetColor
	pop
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
	const barYellow
	arg 8
	syscall SetColor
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
	const white
	load4
	arg 40
	syscall StretchPic
	pop
	const 0
	arg 8
	syscall SetColor
	pop
	const framesDrawn
	load4
	const 0
	ne counted
	const firstText
	arg 8
	syscall Print
	pop
counted:
	const framesDrawn
	const framesDrawn
	load4
	const 1
	add
	store4
	const 0
	leave 48

; command: the interface's own commands by their first word; any other
; command is not the interface's.
command:
	const 0
	arg 8
	const readWord
	call
	pop
	const word
	arg 8
	const stateCommand
	arg 12
	const same
	call
	const 0
	ne stateCmd
	const word
	arg 8
	const serversCommand
	arg 12
	const same
	call
	const 0
	ne serversCmd
	const word
	arg 8
	const statusCommand
	arg 12
	const same
	call
	const 0
	ne statusCmd
	const word
	arg 8
	const quitCommand
	arg 12
	const same
	call
	const 0
	ne quitCmd
	const 0
	leave 48
serversCmd:
	const servers
	call
	pop
	const 1
	leave 48
statusCmd:
	const status
	call
	pop
	const 1
	leave 48
quitCmd:
	const EXEC_NOW              ; the engine holds "quit" back until this call returns
	arg 8
	const quitText
	arg 12
	syscall ExecuteText
	pop
	const 1
	leave 48
stateCmd:
	const clientState
	arg 8
	syscall GetClientState
	pop
	local 44                    ; n = 0
	const 0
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

; A function's frame holds the arguments of the calls it makes, from
; local 8 on; its own arguments are at local 8 of its caller's frame, so
; 8 above its frame size.

; same(a, b): 1 when the two texts are equal.
same:
	enter 16
	local 8                     ; i = 0
	const 0
	store4
sameLoop:
	local 8
	load4
	local 24
	load4
	add
	load1
	local 8
	load4
	local 28
	load4
	add
	load1
	ne sameNo
	local 8
	load4
	local 24
	load4
	add
	load1
	const 0
	eq sameYes
	local 8
	local 8
	load4
	const 1
	add
	store4
	const sameLoop
	jump
sameNo:
	const 0
	leave 16
sameYes:
	const 1
	leave 16

; readWord(n): word n of the command line into "word".
readWord:
	enter 24
	local 32
	load4
	arg 8
	const word
	arg 12
	const 16
	arg 16
	syscall Argv
	pop
	const 0
	leave 24

; printNumber(n): n in decimal, written backwards from the end of "digits".
printNumber:
	enter 24
	local 16                    ; value = n
	local 32
	load4
	store4
	local 16
	load4
	const 0
	gei positive
	const minus
	arg 8
	syscall Print
	pop
	local 16
	local 16
	load4
	negi
	store4
positive:
	local 12                    ; p = the end of the digits
	const digits+15
	store4
	local 12
	load4
	const 0
	store1
digit:
	local 12
	local 12
	load4
	const 1
	sub
	store4
	local 12
	load4
	local 16
	load4
	const 10
	modi
	const '0'
	add
	store1
	local 16
	local 16
	load4
	const 10
	divi
	store4
	local 16
	load4
	const 0
	ne digit
	local 12
	load4
	arg 8
	syscall Print
	pop
	const 0
	leave 24

; servers(): "ui_servers N [refresh]"; source at local 24, entry at 28,
; count at 32.
servers:
	enter 40
	syscall Argc
	const 2
	gei serversArgs
	const serversUsage
	arg 8
	syscall Print
	pop
	const 0
	leave 40
serversArgs:
	const 1
	arg 8
	const readWord
	call
	pop
	local 24                    ; one digit; the engine gives other sources neutral answers
	const word
	load1
	const '0'
	sub
	store4
	syscall Argc
	const 3
	lti serversList
	const 2
	arg 8
	const readWord
	call
	pop
	const word
	arg 8
	const refreshWord
	arg 12
	const same
	call
	const 0
	eq serversList
	local 24
	load4
	const 0
	ne askMaster
	const EXEC_NOW
	arg 8
	const localText
	arg 12
	syscall ExecuteText
	pop
	const 0
	leave 40
askMaster:
	const request                ; "globalservers 0 " and the protocol after it
	arg 8
	const masterText
	arg 12
	const 64
	arg 16
	syscall Strncpy
	pop
	const protocolName
	arg 8
	const request+16
	arg 12
	const 16
	arg 16
	syscall VariableStringBuffer
	pop
	const EXEC_NOW
	arg 8
	const request
	arg 12
	syscall ExecuteText
	pop
	const 0
	leave 40
serversList:
	local 24
	load4
	arg 8
	const -1
	arg 12
	const 1
	arg 16
	syscall MarkVisible
	pop
	local 24
	load4
	arg 8
	syscall UpdatePings
	pop
	local 32
	local 24
	load4
	arg 8
	syscall ServerCount
	store4
	const serversText
	arg 8
	syscall Print
	pop
	local 32
	load4
	arg 8
	const printNumber
	call
	pop
	const countText
	arg 8
	syscall Print
	pop
	local 28                    ; entry = 0
	const 0
	store4
entry:
	local 28
	load4
	local 32
	load4
	gei serversDone
	local 24
	load4
	arg 8
	local 28
	load4
	arg 12
	const line
	arg 16
	const 1024
	arg 20
	syscall ServerInfo
	pop
	const line
	arg 8
	syscall Print
	pop
	const lineFeed
	arg 8
	syscall Print
	pop
	local 28
	local 28
	load4
	const 1
	add
	store4
	const entry
	jump
serversDone:
	const 0
	leave 40

; status(): "ui_status ADDRESS"; the scan's place at local 24, the player
; lines' start at 28. The answer is the settings, an empty field, then a
; field a player: the players go on lines of their own.
status:
	enter 40
	syscall Argc
	const 2
	gei statusArgs
	const statusUsage
	arg 8
	syscall Print
	pop
	const 0
	leave 40
statusArgs:
	const 1
	arg 8
	const address
	arg 12
	const 64
	arg 16
	syscall Argv
	pop
	const address
	arg 8
	const statusText
	arg 12
	const 8192
	arg 16
	syscall ServerStatus
	const 0
	ne statusIn
	const waitingText
	arg 8
	syscall Print
	pop
	const 0
	leave 40
statusIn:
	local 24
	const statusText
	store4
findPlayers:
	local 24
	load4
	load1
	const 0
	eq noPlayers
	local 24
	load4
	load1
	const BACKSLASH
	ne findNext
	local 24
	load4
	const 1
	add
	load1
	const BACKSLASH
	eq havePlayers
findNext:
	local 24
	local 24
	load4
	const 1
	add
	store4
	const findPlayers
	jump
havePlayers:
	local 24                    ; the settings end at the empty field
	load4
	const 0
	store1
	local 24
	local 24
	load4
	const 2
	add
	store4
	local 28
	local 24
	load4
	store4
lines:
	local 24
	load4
	load1
	const 0
	eq printStatus
	local 24
	load4
	load1
	const BACKSLASH
	ne linesNext
	local 24
	load4
	const 10                    ; a line feed
	store1
linesNext:
	local 24
	local 24
	load4
	const 1
	add
	store4
	const lines
	jump
noPlayers:
	local 28
	const empty
	store4
printStatus:
	const statusHead
	arg 8
	syscall Print
	pop
	const statusText
	arg 8
	syscall Print
	pop
	const lineFeed
	arg 8
	syscall Print
	pop
	local 28
	load4
	arg 8
	syscall Print
	pop
	const 0
	leave 40

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused
barYellow: .float 0.9, 0.8, 0.1, 1.0

	.lit
pictureName: .string "ui/menuback"
whiteName: .string "*white"
fontName: .string "fonts/uifont"
initText: .string "demojw: ui init\n"
shutdownText: .string "demojw: ui shutdown\n"
firstText: .string "demojw: ui first frame drawn\n"
stateCommand: .string "ui_state"
serversCommand: .string "ui_servers"
statusCommand: .string "ui_status"
quitCommand: .string "ui_quit"
quitText: .string "quit"
refreshWord: .string "refresh"
localText: .string "localservers"
masterText: .string "globalservers 0 "
protocolName: .string "com_protocol"
serversUsage: .string "usage: ui_servers <source 0-3> [refresh]\n"
serversText: .string "ui_servers: "
countText: .string " servers\n"
statusUsage: .string "usage: ui_status <address>\n"
waitingText: .string "ui_status: waiting\n"
statusHead: .string "ui_status: "
minus: .string "-"
hash: .string "#"
lineFeed: .string "\n"
empty: .string ""

	.bss
picture: .space 4
white: .space 4
framesDrawn: .space 4
word: .space 16
digits: .space 16
address: .space 64
request: .space 64
line: .space 1024
clientState: .space 3084
font: .space 20548
statusText: .space 8192
