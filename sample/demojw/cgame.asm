; The sample game's client module. At init it reads the game state, loads
; the server's map into the renderer (when this client has it) and registers
; the picture its sprites and status line use. Each frame it reads the
; current snapshot and keeps its player's origin (saying so for the first
; one), prints the text of the server's print and chat commands (to the
; console and its notify lines), sets the mouse's scale (1: the view turns
; as sensitivity, m_yaw and m_pitch say), takes the view angles from the
; newest user command (so the mouse turns the view at once), and draws: a cleared scene, a sprite for each
; other player in the snapshot, the world seen from the player's eyes, and
; a status bar at the bottom with the player's position written over it in
; the sample's character set.
;
; Entry points (call number, then arguments): 0 init (server message
; sequence, last executed server command, client number), 1 shutdown,
; 2 console command, 3 draw active frame (server time, stereo view, demo
; playing), 4 crosshair player, 5 last attacker, 6 key event, 7 mouse
; event, 8 event handling.

	.syscall Print 0
	.syscall Argv 8
	.syscall OpenFile 10
	.syscall LoadWorld 36
	.syscall RegisterShader 39
	.syscall ClearScene 40
	.syscall AddEntity 41
	.syscall RenderScene 44
	.syscall SetColor 45
	.syscall StretchPic 46
	.syscall GetGlconfig 49
	.syscall GetGameState 50
	.syscall GetCurrentSnapshotNumber 51
	.syscall GetSnapshot 52
	.syscall GetCurrentCmdNumber 54
	.syscall GetServerCommand 53
	.syscall GetUserCmd 55
	.syscall SetUserCmdValue 56
	.syscall Sin 103
	.syscall Cos 104

; Record offsets (an address operand takes only name+number): snapshot:
; player state 44 (its client number at 140 in it), entity count 512,
; entities 516; glconfig: width 11304, height 11308; scene: rectangle 0,
; fields of view 16 and 20, origin 24, axes 36, time 72, flags 76; render
; entity: type 0, origin 68, shader 112, colour 116, radius 132.
	.equ ENTITY_SIZE 208
	.equ ENTITY_ORIGIN 24           ; the position trajectory's base
	.equ MAX_PLAYERS 64             ; entity numbers below this are players
	.equ SCENE_NO_WORLD 1
	.equ RE_SPRITE 2

	.code
; With "enter 48" the call number is at local 56, its arguments from 60 on.
vmMain:
	enter 48
	local 56
	load4
	const 0
	eq init
	local 56
	load4
	const 3
	eq draw
	local 56
	load4
	const 1
	eq shutdown
	const 0                     ; commands are unknown, no player is aimed at
	leave 48

init:
	const commandsRead          ; what came before was for the last module
	local 64
	load4
	store4
	const gameState
	arg 8
	syscall GetGameState
	pop
	const glconfig
	arg 8
	syscall GetGlconfig
	pop
	const whiteShader           ; the store's address goes under the result
	const whiteName
	arg 8
	syscall RegisterShader
	store4
	const charsetShader
	const charsetName
	arg 8
	syscall RegisterShader
	store4
	; The map the server runs. A client without it (a test's bare game
	; folder) draws its scenes without a world.
	const mapPath
	call
	pop
	const textBuf
	arg 8
	const 0
	arg 12
	const 0
	arg 16
	syscall OpenFile
	const 0
	lei noWorld
	const textBuf
	arg 8
	syscall LoadWorld
	pop
	const worldLoaded
	const 1
	store4
noWorld:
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

; draw(server time): the newest snapshot's player origin, then the frame.
draw:
	const drawTime
	local 60
	load4
	store4
	const 0                     ; no weapon; the mouse at its configured scale
	arg 8
	const 1.0
	arg 12
	syscall SetUserCmdValue
	pop
	const snapNumber
	arg 8
	const snapTime
	arg 12
	syscall GetCurrentSnapshotNumber
	pop
	const snapNumber
	load4
	arg 8
	const snap
	arg 12
	syscall GetSnapshot
	const 0
	eq frame                    ; no snapshot yet: draw what was kept
	const origin
	const snap+64                    ; the player state at 44, its origin at 20 in it
	load4
	store4
	const origin+4
	const snap+68
	load4
	store4
	const origin+8
	const snap+72
	load4
	store4
	const haveSnapshot
	const 1
	store4
	const serverCommands
	call
	pop
	const snapshotsSeen         ; the first one drawn is said once
	load4
	const 0
	ne counted
	const firstText
	arg 8
	syscall Print
	pop
counted:
	const snapshotsSeen
	const snapshotsSeen
	load4
	const 1
	add
	store4
frame:
	syscall ClearScene
	pop
	const haveSnapshot
	load4
	const 0
	eq status                   ; nothing to see from yet
	const viewAngles
	call
	pop
	const players
	call
	pop
	const scene
	call
	pop
	const sceneDef              ; the record the call above filled, not its code
	arg 8
	syscall RenderScene
	pop
status:
	const statusBar
	call
	pop
	const framesDrawn
	const framesDrawn
	load4
	const 1
	add
	store4
	const 0
	leave 48

; A function's frame holds the arguments of the calls it makes, from
; local 8 on; its own arguments are at local 8 of its caller's frame, so
; 8 above its frame size.

; viewAngles(): pitch and yaw of the newest user command, as their sines
; and cosines.
viewAngles:
	enter 24
	syscall GetCurrentCmdNumber
	arg 8
	const cmd
	arg 12
	syscall GetUserCmd
	pop
	const cmd+4
	arg 8
	const radians
	call
	pop
	const sinPitch
	const angle
	load4
	arg 8
	syscall Sin
	store4
	const cosPitch
	const angle
	load4
	arg 8
	syscall Cos
	store4
	const cmd+8
	arg 8
	const radians
	call
	pop
	const sinYaw
	const angle
	load4
	arg 8
	syscall Sin
	store4
	const cosYaw
	const angle
	load4
	arg 8
	syscall Cos
	store4
	const 0
	leave 24

; serverCommands(): each server command up to the snapshot's, once; the
; text of a print or chat command goes to the console.
serverCommands:
	enter 24
scNext:
	const commandsRead
	load4
	const snap+53768
	load4
	gei scDone
	const commandsRead
	const commandsRead
	load4
	const 1
	add
	store4
	const commandsRead
	load4
	arg 8
	syscall GetServerCommand
	const 0
	eq scNext
	const 0
	arg 8
	const commandWord
	arg 12
	const 16
	arg 16
	syscall Argv
	pop
	const commandWord
	arg 8
	const printWord
	arg 12
	const strEq
	call
	const 0
	ne scPrint
	const commandWord
	arg 8
	const chatWord
	arg 12
	const strEq
	call
	const 0
	eq scNext
scPrint:
	const 1
	arg 8
	const commandText
	arg 12
	const 1024
	arg 16
	syscall Argv
	pop
	const commandText
	arg 8
	syscall Print
	pop
	const scNext
	jump
scDone:
	const 0
	leave 24

; strEq(a, b): 1 when the two strings are the same.
strEq:
	enter 8
seNext:
	local 16
	load4
	load1
	local 20
	load4
	load1
	ne seDiffer
	local 16
	load4
	load1
	const 0
	eq seSame
	local 16
	local 16
	load4
	const 1
	add
	store4
	local 20
	local 20
	load4
	const 1
	add
	store4
	const seNext
	jump
seSame:
	const 1
	leave 8
seDiffer:
	const 0
	leave 8

; radians(address of a command angle): the angle in radians, into "angle".
radians:
	enter 8
	const angle
	local 16
	load4
	load4
	const 65535
	band
	cvif
	const 9.5873799e-5          ; 2 pi / 65536, a command angle's unit
	mulf
	store4
	const 0
	leave 8

; scene(): the scene definition from the glconfig, the origin and the angles.
scene:
	enter 8
	const sceneDef+8
	const glconfig+11304
	load4
	store4
	const sceneDef+12
	const glconfig+11308
	load4
	store4
	const sceneDef+16
	const 90.0
	store4
	const sceneDef+20
	const 73.739795                ; 90 across a 4:3 picture
	store4
	const sceneDef+24
	const origin
	load4
	store4
	const sceneDef+28
	const origin+4
	load4
	store4
	const sceneDef+32
	const origin+8
	load4
	const 26.0                  ; the eyes above the origin
	addf
	store4
	; forward (cos p cos y, cos p sin y, -sin p)
	const sceneDef+36
	const cosPitch
	load4
	const cosYaw
	load4
	mulf
	store4
	const sceneDef+40
	const cosPitch
	load4
	const sinYaw
	load4
	mulf
	store4
	const sceneDef+44
	const sinPitch
	load4
	negf
	store4
	; left (-sin y, cos y, 0)
	const sceneDef+48
	const sinYaw
	load4
	negf
	store4
	const sceneDef+52
	const cosYaw
	load4
	store4
	; up (sin p cos y, sin p sin y, cos p)
	const sceneDef+60
	const sinPitch
	load4
	const cosYaw
	load4
	mulf
	store4
	const sceneDef+64
	const sinPitch
	load4
	const sinYaw
	load4
	mulf
	store4
	const sceneDef+68
	const cosPitch
	load4
	store4
	const sceneDef+72
	const drawTime
	load4
	store4
	const worldLoaded
	load4
	const 0
	ne withWorld
	const sceneDef+76
	const SCENE_NO_WORLD
	store4
withWorld:
	const 0
	leave 8

; players(): a sprite at each other player of the snapshot.
players:
	enter 48
	local 40                     ; local 40 = the entity index
	const 0
	store4
next:
	local 40
	load4
	const snap+512
	load4
	gei donePlayers
	local 44                    ; local 44 = the entity's address
	local 40
	load4
	const ENTITY_SIZE
	muli
	const snap+516
	add
	store4
	local 44
	load4
	load4
	const MAX_PLAYERS
	gei skip
	local 44
	load4
	load4
	const snap+184
	load4
	eq skip
	const sprite+0
	const RE_SPRITE
	store4
	const sprite+112
	const whiteShader
	load4
	store4
	const sprite+116
	const -1                    ; opaque white
	store4
	const sprite+132
	const 16.0
	store4
	const sprite+68
	local 44
	load4
	const ENTITY_ORIGIN
	add
	load4
	store4
	const sprite+72
	local 44
	load4
	const ENTITY_ORIGIN+4
	add
	load4
	store4
	const sprite+76
	local 44
	load4
	const ENTITY_ORIGIN+8
	add
	load4
	const 26.0
	addf
	store4
	const sprite
	arg 8
	syscall AddEntity
	pop
	const playersDrawn
	const playersDrawn
	load4
	const 1
	add
	store4
skip:
	local 40
	local 40
	load4
	const 1
	add
	store4
	const next
	jump
donePlayers:
	const 0
	leave 48

; statusBar(): a thin bar along the bottom of the 640 x 480 virtual screen,
; green once a snapshot came, grey before; once it came, the player's
; position in whole units over it.
statusBar:
	enter 48
	const barColour
	const barGrey
	store4
	const haveSnapshot
	load4
	const 0
	eq barChosen
	const barColour
	const barGreen
	store4
barChosen:
	const barColour
	load4
	arg 8
	syscall SetColor
	pop
	const 0.0
	arg 8
	const 472.0
	arg 12
	const 640.0
	arg 16
	const 8.0
	arg 20
	const 0.0
	arg 24
	const 0.0
	arg 28
	const 1.0
	arg 32
	const 1.0
	arg 36
	const whiteShader
	load4
	arg 40
	syscall StretchPic
	pop
	const 0
	arg 8
	syscall SetColor
	pop
	const haveSnapshot          ; where the player is, once known
	load4
	const 0
	eq sbDone
	const textLen
	const 0
	store4
	const xText
	arg 8
	const appendText
	call
	pop
	const origin
	load4
	cvfi
	arg 8
	const appendInt
	call
	pop
	const yText
	arg 8
	const appendText
	call
	pop
	const origin+4
	load4
	cvfi
	arg 8
	const appendInt
	call
	pop
	const zText
	arg 8
	const appendText
	call
	pop
	const origin+8
	load4
	cvfi
	arg 8
	const appendInt
	call
	pop
	const 8
	arg 8
	const 454
	arg 12
	const drawText
	call
	pop
sbDone:
	const 0
	leave 48

; mapPath(): "maps/", the value of the key "mapname" in the server's info
; (configuration string 0 of the game state) and ".bsp", in textBuf with a
; zero after them.
mapPath:
	enter 24                    ; local 16 = the info's next character, local 20 = an index
	const textLen
	const 0
	store4
	const mapsText
	arg 8
	const appendText
	call
	pop
	local 16
	const gameState+4096        ; the string data, after 1024 offsets
	const gameState
	load4
	add
	store4
mpKey:                          ; at the '\' before a key, or the end
	local 16
	load4
	load1
	const 92
	ne mpEnd
	local 16
	local 16
	load4
	const 1
	add
	store4
	local 20
	const 0
	store4
mpCompare:                      ; the key and its '\' against mapKey
	local 16
	load4
	local 20
	load4
	add
	load1
	const mapKey
	local 20
	load4
	add
	load1
	ne mpSkipKey
	local 20
	local 20
	load4
	const 1
	add
	store4
	local 20
	load4
	const 8
	lti mpCompare
	local 16
	local 16
	load4
	const 8
	add
	store4
mpCopy:                         ; the value, up to the next '\' or the end
	local 16
	load4
	load1
	const 0
	eq mpEnd
	local 16
	load4
	load1
	const 92
	eq mpEnd
	local 16
	load4
	load1
	arg 8
	const appendChar
	call
	pop
	local 16
	local 16
	load4
	const 1
	add
	store4
	const mpCopy
	jump
mpSkipKey:                      ; another key: past it and its value
	local 16
	load4
	load1
	const 0
	eq mpEnd
	local 16
	load4
	load1
	const 92
	eq mpSkipValue
	local 16
	local 16
	load4
	const 1
	add
	store4
	const mpSkipKey
	jump
mpSkipValue:
	local 16
	local 16
	load4
	const 1
	add
	store4
	local 16
	load4
	load1
	const 0
	eq mpEnd
	local 16
	load4
	load1
	const 92
	eq mpKey
	const mpSkipValue
	jump
mpEnd:
	const bspText
	arg 8
	const appendText
	call
	pop
	const 0
	arg 8
	const appendChar
	call
	pop
	const 0
	leave 24

; appendChar(code): one character more in textBuf.
appendChar:
	enter 8
	const textLen               ; the line is as long as the screen, no more
	load4
	const 79
	gei acDone
	const textBuf
	const textLen
	load4
	add
	local 16
	load4
	store1
	const textLen
	const textLen
	load4
	const 1
	add
	store4
acDone:
	const 0
	leave 8

; appendText(text): its characters in textBuf.
appendText:
	enter 16                    ; local 12 = the next character's address
	local 12
	local 24
	load4
	store4
atNext:
	local 12
	load4
	load1
	const 0
	eq atDone
	local 12
	load4
	load1
	arg 8
	const appendChar
	call
	pop
	local 12
	local 12
	load4
	const 1
	add
	store4
	const atNext
	jump
atDone:
	const 0
	leave 16

; appendInt(value): its decimal digits, after a '-' when below zero.
appendInt:
	enter 24                    ; local 16 = digits so far, local 20 = what is left
	local 20
	local 32
	load4
	store4
	local 20
	load4
	const 0
	gei aiPositive
	const 45                    ; '-'
	arg 8
	const appendChar
	call
	pop
	local 20
	local 20
	load4
	negi
	store4
aiPositive:
	local 16
	const 0
	store4
aiDigit:                        ; the digits, lowest first
	const digits
	local 16
	load4
	add
	local 20
	load4
	const 10
	modi
	const 48
	add
	store1
	local 16
	local 16
	load4
	const 1
	add
	store4
	local 20
	local 20
	load4
	const 10
	divi
	store4
	local 20
	load4
	const 0
	gti aiDigit
aiOut:                          ; then out, highest first
	local 16
	load4
	const 0
	lei aiDone
	local 16
	local 16
	load4
	const 1
	sub
	store4
	const digits
	local 16
	load4
	add
	load1
	arg 8
	const appendChar
	call
	pop
	const aiOut
	jump
aiDone:
	const 0
	leave 24

; drawText(x, y): textBuf in cells 8 wide and 16 high from there, each the
; picture's cell of its code (16 to a row).
drawText:
	enter 56                    ; local 44 = the index, local 48 = the code
	local 44
	const 0
	store4
dtNext:
	local 44
	load4
	const textLen
	load4
	gei dtDone
	local 48
	const textBuf
	local 44
	load4
	add
	load1
	store4
	local 64
	load4
	local 44
	load4
	const 8
	muli
	add
	cvif
	arg 8
	local 68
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
	const charsetShader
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
	const dtNext
	jump
dtDone:
	const 0
	leave 56

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused
barGrey: .float 0.5, 0.5, 0.5, 1.0
barGreen: .float 0.2, 0.9, 0.2, 1.0

	.lit
whiteName: .string "white"
charsetName: .string "gfx/2d/bigchars"
xText: .string "x "
yText: .string "  y "
zText: .string "  z "
mapsText: .string "maps/"
bspText: .string ".bsp"
mapKey: .string "mapname\\"
initText: .string "demojw: cgame init\n"
shutdownText: .string "demojw: cgame shutdown\n"
firstText: .string "demojw: first snapshot drawn\n"
printWord: .string "print"
chatWord: .string "chat"

	.bss
commandsRead: .space 4
commandWord: .space 16
commandText: .space 1024
whiteShader: .space 4
charsetShader: .space 4
textLen: .space 4
textBuf: .space 80
digits: .space 12
worldLoaded: .space 4
haveSnapshot: .space 4
drawTime: .space 4
snapNumber: .space 4
snapTime: .space 4
snapshotsSeen: .space 4
framesDrawn: .space 4
playersDrawn: .space 4
origin: .space 12
angle: .space 4
barColour: .space 4
sinPitch: .space 4
cosPitch: .space 4
sinYaw: .space 4
cosYaw: .space 4
cmd: .space 24
sceneDef: .space 368
sprite: .space 140
glconfig: .space 11332
gameState: .space 20100
snap: .space 53772
