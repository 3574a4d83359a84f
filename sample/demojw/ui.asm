; The sample game's user-interface module: a menu of one picture and a small
; server browser at the console. At init it registers the picture and a font
; and resets the server-status queries; its refresh, while disconnected,
; draws the picture over the screen, lines of text that tell how to open
; the console and what to type there (and the last error, when there was
; one) and, along the bottom, a yellow bar as long as the connection state
; (40 units a state); once connecting it closes the menu, so the game has
; the keys, and its connect screen shows the picture, the server's address,
; the connection state with the packets sent so far and the server's last
; message (why it refused, say); over a loading game only the text.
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
	local 56
	load4
	const 9
	eq connectScreen
	const 0                     ; no mouse use, never full screen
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
	const charset
	const charsetName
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
	const helpLines
	call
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

; connectScreen(overlay): the connection's address, state and message, over
; the picture unless it lies over a loading game.
connectScreen:
	const clientState
	arg 8
	syscall GetClientState
	pop
	local 60
	load4
	const 0
	ne csText
	const 0
	arg 8
	syscall SetColor
	pop
	const 0.0
	arg 8
	const 0.0
	arg 12
	const 640.0
	arg 16
	const 480.0
	arg 20
	const 0.0
	arg 24
	const 0.0
	arg 28
	const 1.0
	arg 32
	const 1.0
	arg 36
	const picture
	load4
	arg 40
	syscall StretchPic
	pop
csText:
	const tLen
	const 0
	store4
	const connectingText
	arg 8
	const tAppend
	call
	pop
	const clientState+12
	arg 8
	const tAppend
	call
	pop
	const 96
	arg 8
	const tDraw
	call
	pop
	const clientState           ; the state's own words
	load4
	const 3
	ne csNotChallenge
	const challengeText
	arg 8
	const tAppend
	call
	pop
	const csCount
	jump
csNotChallenge:
	const clientState
	load4
	const 4
	ne csNotConnect
	const connectText
	arg 8
	const tAppend
	call
	pop
	const csCount
	jump
csNotConnect:
	const clientState
	load4
	const 5
	ne csLoading
	const gamestateText
	arg 8
	const tAppend
	call
	pop
	const csState
	jump
csLoading:
	const loadingText
	arg 8
	const tAppend
	call
	pop
	const csState
	jump
csCount:                        ; the packets sent so far
	const clientState+4
	load4
	arg 8
	const tAppendInt
	call
	pop
csState:
	const 128
	arg 8
	const tDraw
	call
	pop
	const clientState+2060      ; the server's last word, when it said one
	load1
	const 0
	eq csDone
	const clientState+2060
	arg 8
	const tAppend
	call
	pop
	const 160
	arg 8
	const tDraw
	call
	pop
csDone:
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

; helpLines(): what a person does from the menu, and the last error.
helpLines:
	enter 24                    ; local 20 = the line's number
	local 20
	const 0
	store4
hlNext:
	local 20
	load4
	const 6
	gei hlError
	const helpTable
	local 20
	load4
	const 4
	muli
	add
	load4
	arg 8
	const tAppend
	call
	pop
	local 20
	load4
	const 20
	muli
	const 256                   ; below the middle, where the console panel stops
	add
	arg 8
	const tDraw
	call
	pop
	local 20
	local 20
	load4
	const 1
	add
	store4
	const hlNext
	jump
hlError:
	const errorName
	arg 8
	const errorMessage
	arg 12
	const 256
	arg 16
	syscall VariableStringBuffer
	pop
	const errorMessage
	load1
	const 0
	eq hlDone
	const errorText
	arg 8
	const tAppend
	call
	pop
	const errorMessage
	arg 8
	const tAppend
	call
	pop
	const 380
	arg 8
	const tDraw
	call
	pop
hlDone:
	const 0
	leave 24

; tAppend(text): its characters in tLine, up to a screen's width.
tAppend:
	enter 16                    ; local 12 = the next character's address
	local 12
	local 24
	load4
	store4
taNext:
	local 12
	load4
	load1
	const 0
	eq taDone
	const tLen
	load4
	const 76
	gei taDone
	const tLine
	const tLen
	load4
	add
	local 12
	load4
	load1
	store1
	const tLen
	const tLen
	load4
	const 1
	add
	store4
	local 12
	local 12
	load4
	const 1
	add
	store4
	const taNext
	jump
taDone:
	const 0
	leave 16

; tAppendInt(value): its decimal digits (the value is not below 0).
tAppendInt:
	enter 24                    ; local 16 = where the digits start, local 20 = what is left
	local 20
	local 32
	load4
	store4
	local 16
	const tDigits+15
	store4
	local 16
	load4
	const 0
	store1
taiDigit:                       ; from the end back, lowest first
	local 16
	local 16
	load4
	const 1
	sub
	store4
	local 16
	load4
	local 20
	load4
	const 10
	modu
	const 48
	add
	store1
	local 20
	local 20
	load4
	const 10
	divu
	store4
	local 20
	load4
	const 0
	ne taiDigit
	local 16
	load4
	arg 8
	const tAppend
	call
	pop
	const 0
	leave 24

; tDraw(y): tLine from x 32 at height y, in cells 8 wide and 16 high of the
; character set (16 to a row of its picture), then empty again.
tDraw:
	enter 56                    ; local 44 = the index, local 48 = the code
	local 44
	const 0
	store4
tdNext:
	local 44
	load4
	const tLen
	load4
	gei tdDone
	local 48
	const tLine
	local 44
	load4
	add
	load1
	store4
	local 44
	load4
	const 8
	muli
	const 32
	add
	cvif
	arg 8
	local 64
	load4
	cvif
	arg 12
	const 8.0
	arg 16
	const 16.0
	arg 20
	local 48
	load4
	const 15
	band
	cvif
	const 0.0625
	mulf
	arg 24
	local 48
	load4
	const 4
	rshi
	cvif
	const 0.0625
	mulf
	arg 28
	local 48
	load4
	const 15
	band
	const 1
	add
	cvif
	const 0.0625
	mulf
	arg 32
	local 48
	load4
	const 4
	rshi
	const 1
	add
	cvif
	const 0.0625
	mulf
	arg 36
	const charset
	load4
	arg 40
	syscall StretchPic
	pop
	local 44
	local 44
	load4
	const 1
	add
	store4
	const tdNext
	jump
tdDone:
	const tLen
	const 0
	store4
	const 0
	leave 56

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
helpTable: .word help0, help1, help2, help3, help4, help5

	.lit
pictureName: .string "ui/menuback"
charsetName: .string "gfx/2d/bigchars"
help0: .string "Not connected. Press ~ (the key left of 1) for the console,"
help1: .string "then type a command there:"
help2: .string "  /connect HOST    join the server at HOST[:PORT]"
help3: .string "  /map jwdemo      start a game of your own (a listen server)"
help4: .string "  /quit            quit"
help5: .string "In a game a line without a slash is said to everyone."
errorName: .string "com_errorMessage"
errorText: .string "Last error: "
connectingText: .string "Connecting to "
challengeText: .string "Awaiting challenge... tries sent: "
connectText: .string "Awaiting connection... tries sent: "
gamestateText: .string "Awaiting the game state..."
loadingText: .string "Loading the game..."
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
charset: .space 4
tLen: .space 4
tLine: .space 80
tDigits: .space 16
errorMessage: .space 256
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
