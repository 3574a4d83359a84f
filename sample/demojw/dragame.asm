; The sample game's server module: the least a game module does for a
; server to run a map and keep players in it. It announces its entity and
; client arrays, sets two configuration strings, finds the map's spawn point
; (the first info_player_deathmatch, else info_player_start) in the entity
; text, accepts every client, puts a player there when it begins, moves it
; along its view by its user commands at 320 units a second (stopped and
; slid along walls by traces of its box through the world), links each
; player's entity so the others see it in their snapshots and counts its
; frames. A player whose box touches a jump pad (a trigger_push the bot
; code found, with its target) is thrown at the target: it flies under
; gravity, its moves held, until it lands on a floor. A client's say or
; say_team goes to every client as a chat line
; with the speaker's name. Its console commands and its bot frame are the
; bot's, in dragame_bot.asm, assembled after this file.
;
; Entry points (call number, then arguments): 0 init (level time, seed,
; restart), 1 shutdown, 2 client connect, 3 begin, 4 user info changed,
; 5 disconnect, 6 client command, 7 client think (client), 8 run frame
; (level time), 9 console command, 10 bot frame.
;
; Entity record: the 516 bytes the server shares, then one word of ours,
; ENT_SPAWNED, set once the player is in the world.

	.syscall Print 0
	.syscall Argc 8
	.syscall Argv 9
	.syscall LocateGameData 15
	.syscall SendServerCommand 17
	.syscall SetConfigstring 18
	.syscall GetUserinfo 20
	.syscall Trace 24
	.syscall LinkEntity 30
	.syscall UnlinkEntity 31
	.syscall GetUsercmd 36
	.syscall GetEntityToken 37
	.syscall Memset 100
	.syscall Memcpy 101
	.syscall Sqrt 106
	.syscall AngleVectors 108

	.equ MAX_CLIENTS 64
	.equ NUM_ENTITIES 64
	.equ ENTITY_SIZE 520
	.equ CLIENT_SIZE 468        ; a player state and nothing more
	.equ PS_COMMAND_TIME 0
	.equ PS_ORIGIN 20
	.equ PS_VELOCITY 32
	.equ PS_CLIENT_NUM 140
	.equ PS_VIEWANGLES 152
	.equ PS_VIEWHEIGHT 164
	.equ ENT_NUMBER 0
	.equ ENT_POS_BASE 24        ; the position trajectory's base
	.equ ENT_APOS_BASE 60
	.equ ENT_CLIENT_NUM 168
	.equ ENT_LINKED 416
	.equ ENT_MINS 436
	.equ ENT_MAXS 448
	.equ ENT_CONTENTS 460
	.equ ENT_CURRENT_ORIGIN 488
	.equ ENT_OWNER 512
	.equ ENT_SPAWNED 516
	.equ CMD_ANGLES 4
	.equ CMD_FORWARD 21
	.equ CMD_RIGHT 22
	.equ CMD_UP 23
	.equ TR_ALLSOLID 0
	.equ TR_FRACTION 8
	.equ TR_ENDPOS 12
	.equ TR_NORMAL 24
	.equ CONTENTS_SOLID 1
	.equ CONTENTS_BODY 0x2000000
	.equ ENTITYNUM_NONE 1023
	.equ MAX_MSEC 200           ; a longer gap between commands moves no further
	.equ SLIDES 3               ; traces a move may take along walls
	.equ GRAVITY 800            ; units a second a second, as the bot library has it
	.equ HALF_GRAVITY 400
	.equ PADS 4                 ; jump pads at most
	.equ CHAT_START 6           ; the length of chatStart
	.equ LINE_TEXT 1000         ; a chat line's text stops here, its end after

	.code
; With "enter 32" the call number is at local 40, its arguments from 44 on.
; Branches stay inside their function: the compiler refuses any other.
vmMain:
	enter 32
	local 40
	load4
	const 0
	eq init
	local 40
	load4
	const 1
	eq shutdown
	local 40
	load4
	const 2
	eq connect
	local 40
	load4
	const 3
	eq begin
	local 40
	load4
	const 5
	eq disconnect
	local 40
	load4
	const 6
	eq clientCommand
	local 40
	load4
	const 7
	eq think
	local 40
	load4
	const 8
	eq runFrame
	local 40
	load4
	const 9
	eq console
	local 40
	load4
	const 10
	eq botStart
	const 0
	leave 32

; The console commands and the bot frame are the bot's (dragame_bot.asm).
console:
	const botCommand
	call
	leave 32

botStart:
	local 44
	load4
	arg 8
	const botFrame
	call
	leave 32

init:
	const entities
	arg 8
	const NUM_ENTITIES
	arg 12
	const ENTITY_SIZE
	arg 16
	const clients
	arg 20
	const CLIENT_SIZE
	arg 24
	syscall LocateGameData
	pop
	const levelTime
	local 44
	load4
	store4
	const 2
	arg 8
	const gameName
	arg 12
	syscall SetConfigstring
	pop
	const 3
	arg 8
	const levelName
	arg 12
	syscall SetConfigstring
	pop
	const findSpawn
	call
	pop
	const botInit
	call
	pop
	const initText
	arg 8
	syscall Print
	pop
	const 0
	leave 32

shutdown:
	const shutdownText
	arg 8
	syscall Print
	pop
	const 0
	leave 32

; connect(client, first time, bot): accepted; the slot's player is put in
; the world afresh at its first command or its begin.
connect:
	local 44
	load4
	const ENTITY_SIZE
	muli
	const entities+516
	add
	const 0
	store4
	const 0
	leave 32

begin:
	local 44
	load4
	arg 8
	const spawnPlayer
	call
	pop
	const 0
	leave 32

disconnect:
	local 44
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	arg 8
	syscall UnlinkEntity
	pop
	local 44
	load4
	const ENTITY_SIZE
	muli
	const entities+516
	add
	const 0
	store4
	const 0
	leave 32

clientCommand:
	local 44
	load4
	arg 8
	const chatCommand
	call
	leave 32

think:
	local 44
	load4
	arg 8
	const playerThink
	call
	pop
	const 0
	leave 32

runFrame:
	const levelTime
	local 44
	load4
	store4
	const frameCount
	const frameCount
	load4
	const 1
	add
	store4
	const 0
	leave 32

; A function's arguments are at local 8 of its caller's frame, so 8 above
; its own frame size; the calls it makes take theirs from its local 8 on.

; findSpawn(): the origin of the first deathmatch spawn point of the
; entity text, else of the first player start, into spawnOrigin.
findSpawn:
	enter 16
fsNext:
	const token
	arg 8
	const 64
	arg 12
	syscall GetEntityToken
	const 0
	eq fsDone
	const token
	arg 8
	const openText
	arg 12
	const strEq
	call
	const 0
	eq fsNotOpen
	const spawnKind             ; a new entity: nothing known of it yet
	const 0
	store4
	const haveOrigin
	const 0
	store4
	const fsNext
	jump
fsNotOpen:
	const token
	arg 8
	const closeText
	arg 12
	const strEq
	call
	const 0
	eq fsNotClose
	const haveOrigin
	load4
	const 0
	eq fsNext
	const spawnKind             ; keep it if no better kind was kept before
	load4
	const spawnFound
	load4
	leu fsNext
	const spawnFound
	const spawnKind
	load4
	store4
	const spawnOrigin
	const entityOrigin
	load4
	store4
	const spawnOrigin+4
	const entityOrigin+4
	load4
	store4
	const spawnOrigin+8
	const entityOrigin+8
	load4
	store4
	const fsNext
	jump
fsNotClose:
	const token
	arg 8
	const classnameKey
	arg 12
	const strEq
	call
	const 0
	eq fsNotClass
	const token
	arg 8
	const 64
	arg 12
	syscall GetEntityToken
	pop
	const token
	arg 8
	const deathmatchClass
	arg 12
	const strEq
	call
	const 0
	eq fsNotDeathmatch
	const spawnKind
	const 2
	store4
	const fsNext
	jump
fsNotDeathmatch:
	const token
	arg 8
	const startClass
	arg 12
	const strEq
	call
	const 0
	eq fsNext
	const spawnKind
	const 1
	store4
	const fsNext
	jump
fsNotClass:
	const token
	arg 8
	const originKey
	arg 12
	const strEq
	call
	const 0
	eq fsNext
	const token
	arg 8
	const 64
	arg 12
	syscall GetEntityToken
	pop
	const token
	arg 8
	const entityOrigin
	arg 12
	const parseVector
	call
	pop
	const haveOrigin
	const 1
	store4
	const fsNext
	jump
fsDone:
	const 0
	leave 16

; chatCommand(client): a say or say_team command's words, after the
; speaker's name, as a chat line to every client; 1 when it was one.
chatCommand:
	enter 24                    ; local 20 = the next word's number
	const 0
	arg 8
	const token
	arg 12
	const 64
	arg 16
	syscall Argv
	pop
	const token
	arg 8
	const sayCommand
	arg 12
	const strEq
	call
	const 0
	ne ccSay
	const token
	arg 8
	const sayTeamCommand
	arg 12
	const strEq
	call
	const 0
	ne ccSay
	const 0
	leave 24
ccSay:
	const line                  ; the command word and the opening quote as they are
	arg 8
	const chatStart
	arg 12
	const CHAT_START
	arg 16
	syscall Memcpy
	pop
	const lineLen
	const CHAT_START
	store4
	local 32
	load4
	arg 8
	const lineName
	call
	pop
	const nameEnd
	arg 8
	const lineText
	call
	pop
	local 20
	const 1
	store4
ccWord:
	local 20
	load4
	syscall Argc
	gei ccSend
	local 20
	load4
	const 1
	eq ccNoBlank
	const 32
	arg 8
	const lineChar
	call
	pop
ccNoBlank:
	local 20
	load4
	arg 8
	const word
	arg 12
	const 256
	arg 16
	syscall Argv
	pop
	const word
	arg 8
	const lineText
	call
	pop
	local 20
	local 20
	load4
	const 1
	add
	store4
	const ccWord
	jump
ccSend:
	const lineEnd
	call
	pop
	const -1
	arg 8
	const line
	arg 12
	syscall SendServerCommand
	pop
	const 1
	leave 24

; lineChar(code): one character more in line (a double quote as a single
; one, so the line stays one quoted word), up to LINE_TEXT.
lineChar:
	enter 8
	const lineLen
	load4
	const LINE_TEXT
	gei lcDone
	local 16
	load4
	const 34
	ne lcPut
	local 16
	const 39
	store4
lcPut:
	const line
	const lineLen
	load4
	add
	local 16
	load4
	store1
	const lineLen
	const lineLen
	load4
	const 1
	add
	store4
lcDone:
	const 0
	leave 8

; lineText(text): its characters in line.
lineText:
	enter 16                    ; local 12 = the next character's address
	local 12
	local 24
	load4
	store4
ltNext:
	local 12
	load4
	load1
	const 0
	eq ltDone
	local 12
	load4
	load1
	arg 8
	const lineChar
	call
	pop
	local 12
	local 12
	load4
	const 1
	add
	store4
	const ltNext
	jump
ltDone:
	const 0
	leave 16

; lineEnd(): a new line and the closing quote after the text, and the end.
lineEnd:
	enter 8
	const line
	const lineLen
	load4
	add
	const 10
	store1
	const line+1
	const lineLen
	load4
	add
	const 34
	store1
	const line+2
	const lineLen
	load4
	add
	const 0
	store1
	const 0
	leave 8

; lineName(client): the name in the client's user info, in line.
lineName:
	enter 24                    ; local 20 = where the user info is read
	local 32
	load4
	arg 8
	const userinfo
	arg 12
	const 1024
	arg 16
	syscall GetUserinfo
	pop
	local 20
	const userinfo
	store4
lnKey:                          ; at a key, or the backslash before it
	local 20
	load4
	load1
	const 92
	ne lnAtKey
	local 20
	local 20
	load4
	const 1
	add
	store4
lnAtKey:
	local 20
	load4
	load1
	const 0
	eq lnDone
	local 20
	load4
	arg 8
	const nameKey
	arg 12
	const startsWith
	call
	const 0
	ne lnValue
lnSkipKey:                      ; another key: past it and its value
	local 20
	load4
	load1
	const 0
	eq lnDone
	local 20
	load4
	load1
	const 92
	eq lnSkipValue
	local 20
	local 20
	load4
	const 1
	add
	store4
	const lnSkipKey
	jump
lnSkipValue:
	local 20
	local 20
	load4
	const 1
	add
	store4
	local 20
	load4
	load1
	const 0
	eq lnDone
	local 20
	load4
	load1
	const 92
	eq lnKey
	const lnSkipValue
	jump
lnValue:
	local 20
	local 20
	load4
	const 5                     ; past "name\"
	add
	store4
lnChar:
	local 20
	load4
	load1
	const 0
	eq lnDone
	local 20
	load4
	load1
	const 92
	eq lnDone
	local 20
	load4
	load1
	arg 8
	const lineChar
	call
	pop
	local 20
	local 20
	load4
	const 1
	add
	store4
	const lnChar
	jump
lnDone:
	const 0
	leave 24

; startsWith(text, prefix): 1 when text begins with prefix.
startsWith:
	enter 8
swNext:
	local 20
	load4
	load1
	const 0
	eq swYes
	local 16
	load4
	load1
	local 20
	load4
	load1
	ne swNo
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
	const swNext
	jump
swYes:
	const 1
	leave 8
swNo:
	const 0
	leave 8

; strEq(a, b): 1 when the two strings are the same.
strEq:
	enter 16
	local 8
	local 24
	load4
	store4
	local 12
	local 28
	load4
	store4
seNext:
	local 8
	load4
	load1
	local 12
	load4
	load1
	ne seDiffer
	local 8
	load4
	load1
	const 0
	eq seSame
	local 8
	local 8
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
	const seNext
	jump
seSame:
	const 1
	leave 16
seDiffer:
	const 0
	leave 16

; parseVector(text, out): three numbers separated by spaces (a sign, whole
; units; a fraction is passed over), missing ones zero.
parseVector:
	enter 24                    ; local 8 text, 12 index, 16 value, 20 negative
	local 8
	local 32
	load4
	store4
	local 12
	const 0
	store4
pvNext:
	local 12
	load4
	const 3
	gei pvDone
pvSpace:
	local 8
	load4
	load1
	const 32
	ne pvSign
	local 8
	local 8
	load4
	const 1
	add
	store4
	const pvSpace
	jump
pvSign:
	local 16
	const 0
	store4
	local 20
	const 0
	store4
	local 8
	load4
	load1
	const 45                    ; '-'
	ne pvDigit
	local 20
	const 1
	store4
	local 8
	local 8
	load4
	const 1
	add
	store4
pvDigit:
	local 8
	load4
	load1
	const 48
	lti pvPoint
	local 8
	load4
	load1
	const 57
	gti pvPoint
	local 16
	local 16
	load4
	const 10
	muli
	local 8
	load4
	load1
	const 48
	sub
	add
	store4
	local 8
	local 8
	load4
	const 1
	add
	store4
	const pvDigit
	jump
pvPoint:
	local 8
	load4
	load1
	const 46                    ; '.'
	ne pvStore
pvFraction:
	local 8
	local 8
	load4
	const 1
	add
	store4
	local 8
	load4
	load1
	const 48
	lti pvStore
	local 8
	load4
	load1
	const 57
	gti pvStore
	const pvFraction
	jump
pvStore:
	local 20
	load4
	const 0
	eq pvPositive
	local 16
	local 16
	load4
	negi
	store4
pvPositive:
	local 36
	load4
	local 12
	load4
	const 4
	muli
	add
	local 16
	load4
	cvif
	store4
	local 12
	local 12
	load4
	const 1
	add
	store4
	const pvNext
	jump
pvDone:
	const 0
	leave 24

; spawnPlayer(client): its player at the spawn point, its entity numbered,
; sized and linked.
spawnPlayer:
	enter 16
	local 8                     ; local 8 = the player state
	local 24
	load4
	const CLIENT_SIZE
	muli
	const clients
	add
	store4
	local 12                    ; local 12 = the entity
	local 24
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	local 8
	load4
	const PS_ORIGIN
	add
	const spawnOrigin
	load4
	store4
	local 8
	load4
	const PS_ORIGIN+4
	add
	const spawnOrigin+4
	load4
	store4
	local 8                     ; a box resting exactly on the floor is in it:
	load4                       ; the player starts a unit above
	const PS_ORIGIN+8
	add
	const spawnOrigin+8
	load4
	const 1.0
	addf
	store4
	local 8
	load4
	const PS_CLIENT_NUM
	add
	local 24
	load4
	store4
	local 8
	load4
	const PS_VIEWHEIGHT
	add
	const 26
	store4
	local 8                     ; commands older than the level time move nothing
	load4
	const PS_COMMAND_TIME
	add
	const levelTime
	load4
	store4
	local 12
	load4
	const ENT_NUMBER
	add
	local 24
	load4
	store4
	local 12
	load4
	const ENT_CLIENT_NUM
	add
	local 24
	load4
	store4
	local 12
	load4
	const ENT_OWNER
	add
	const ENTITYNUM_NONE
	store4
	local 12
	load4
	const ENT_CONTENTS
	add
	const CONTENTS_BODY
	store4
	local 12
	load4
	const ENT_MINS
	add
	const playerMins
	load4
	store4
	local 12
	load4
	const ENT_MINS+4
	add
	const playerMins+4
	load4
	store4
	local 12
	load4
	const ENT_MINS+8
	add
	const playerMins+8
	load4
	store4
	local 12
	load4
	const ENT_MAXS
	add
	const playerMaxs
	load4
	store4
	local 12
	load4
	const ENT_MAXS+4
	add
	const playerMaxs+4
	load4
	store4
	local 12
	load4
	const ENT_MAXS+8
	add
	const playerMaxs+8
	load4
	store4
	local 12
	load4
	const ENT_SPAWNED
	add
	const 1
	store4
	local 24                    ; on its feet, still
	load4
	const 4
	muli
	const flying
	add
	const 0
	store4
	local 8
	load4
	const PS_VELOCITY
	add
	const 0
	store4
	local 8
	load4
	const PS_VELOCITY+4
	add
	const 0
	store4
	local 8
	load4
	const PS_VELOCITY+8
	add
	const 0
	store4
	local 24
	load4
	arg 8
	const linkPlayer
	call
	pop
	const 0
	leave 16

; linkPlayer(client): its entity where its player state is, linked.
linkPlayer:
	enter 16
	local 8
	local 24
	load4
	const CLIENT_SIZE
	muli
	const clients
	add
	store4
	local 12
	local 24
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	local 12
	load4
	const ENT_POS_BASE
	add
	local 8
	load4
	const PS_ORIGIN
	add
	block_copy 12
	local 12
	load4
	const ENT_CURRENT_ORIGIN
	add
	local 8
	load4
	const PS_ORIGIN
	add
	block_copy 12
	local 12
	load4
	const ENT_APOS_BASE
	add
	local 8
	load4
	const PS_VIEWANGLES
	add
	block_copy 12
	local 12
	load4
	arg 8
	syscall LinkEntity
	pop
	const 0
	leave 16

; playerThink(client): take its last user command and move its player by it.
playerThink:
	enter 48
	local 56
	load4
	arg 8
	const cmd
	arg 12
	syscall GetUsercmd
	pop
	const mover
	local 56
	load4
	store4
	const hitFloor
	const 0
	store4
	const player                ; player = its player state
	local 56
	load4
	const CLIENT_SIZE
	muli
	const clients
	add
	store4
	local 56                    ; a player not yet in the world goes in now
	load4
	const ENTITY_SIZE
	muli
	const entities+516
	add
	load4
	const 0
	ne ptSpawned
	local 56
	load4
	arg 8
	const spawnPlayer
	call
	pop
ptSpawned:
	const msec
	const cmd
	load4
	const player
	load4
	const PS_COMMAND_TIME
	add
	load4
	sub
	store4
	const player
	load4
	const PS_COMMAND_TIME
	add
	const cmd
	load4
	store4
	const player
	load4
	const PS_VIEWANGLES
	add
	const cmd+4
	arg 8
	const shortAngle
	call
	store4
	const player
	load4
	const PS_VIEWANGLES+4
	add
	const cmd+8
	arg 8
	const shortAngle
	call
	store4
	const player
	load4
	const PS_VIEWANGLES+8
	add
	const cmd+12
	arg 8
	const shortAngle
	call
	store4
	const msec                  ; a command from before the last one moves nothing
	load4
	const 0
	lei ptLink
	const msec
	load4
	const MAX_MSEC
	lei ptTime
	const msec
	const MAX_MSEC
	store4
ptTime:
	const player
	load4
	const PS_VIEWANGLES
	add
	arg 8
	const forward
	arg 12
	const right
	arg 16
	const 0
	arg 20
	syscall AngleVectors
	pop
	const mover                 ; thrown by a jump pad: gravity moves it, not the command
	load4
	const 4
	muli
	const flying
	add
	load4
	const 0
	eq ptWalk
	const seconds
	const msec
	load4
	cvif
	const 0.001
	mulf
	store4
	const delta
	const player
	load4
	const PS_VELOCITY
	add
	load4
	const seconds
	load4
	mulf
	store4
	const delta+4
	const player
	load4
	const PS_VELOCITY+4
	add
	load4
	const seconds
	load4
	mulf
	store4
	const delta+8               ; vz t - g t t / 2
	const player
	load4
	const PS_VELOCITY+8
	add
	load4
	const seconds
	load4
	mulf
	const seconds
	load4
	const seconds
	load4
	mulf
	const HALF_GRAVITY
	cvif
	mulf
	subf
	store4
	const player
	load4
	const PS_VELOCITY+8
	add
	const player
	load4
	const PS_VELOCITY+8
	add
	load4
	const seconds
	load4
	const GRAVITY
	cvif
	mulf
	subf
	store4
	const ptSlides
	jump
ptWalk:
	; units this command moves per unit of a move byte: 320 a second at 127
	const scale
	const msec
	load4
	cvif
	const 0.0025196850          ; 320 / 127 / 1000
	mulf
	store4
	const delta
	const 0
	arg 8
	const axisMove
	call
	store4
	const delta+4
	const 4
	arg 8
	const axisMove
	call
	store4
	const delta+8
	const 8
	arg 8
	const axisMove
	call
	store4
	const delta+8           ; a call's result is a word: as a float it is loaded again
	const delta+8
	load4
	const cmd+23            ; up and down along the world's up
	load1
	sex8
	cvif
	const scale
	load4
	mulf
	addf
	store4
ptSlides:
	local 40                    ; local 40 = slides left
	const SLIDES
	store4
ptSlide:
	local 40
	load4
	const 0
	lei ptLink
	local 40
	local 40
	load4
	const 1
	sub
	store4
	const slideMove
	call
	const 0
	ne ptSlide
ptLink:
	local 56
	load4
	arg 8
	const padThrow
	call
	pop
	local 56
	load4
	arg 8
	const linkPlayer
	call
	pop
	const 0
	leave 48

; padThrow(client): a flying player that hit a floor lands; a player on
; the ground whose box touches a jump pad flies at the pad's target, high
; enough to reach its height at the top of its arc.
padThrow:
	enter 24                    ; local 16 = the pad's number
	local 32
	load4
	const 4
	muli
	const flying
	add
	load4
	const 0
	eq pdPads
	const hitFloor
	load4
	const 0
	eq pdDone
	local 32
	load4
	const 4
	muli
	const flying
	add
	const 0
	store4
	const player
	load4
	const PS_VELOCITY
	add
	arg 8
	const 0
	arg 12
	const 12
	arg 16
	syscall Memset
	pop
pdPads:
	local 16
	const 0
	store4
pdNext:
	local 16
	load4
	const padCount
	load4
	gei pdDone
	local 16
	load4
	arg 8
	const padTouches
	call
	const 0
	ne pdThrow
	local 16
	local 16
	load4
	const 1
	add
	store4
	const pdNext
	jump
pdThrow:
	local 16                    ; local 16 = the pad's box, then its target
	local 16
	load4
	const 24
	muli
	const padBox
	add
	store4
	const padCentre
	local 16
	load4
	load4
	local 16
	load4
	const 12
	add
	load4
	addf
	const 0.5
	mulf
	store4
	const padCentre+4
	local 16
	load4
	const 4
	add
	load4
	local 16
	load4
	const 16
	add
	load4
	addf
	const 0.5
	mulf
	store4
	const padCentre+8
	local 16
	load4
	const 8
	add
	load4
	local 16
	load4
	const 20
	add
	load4
	addf
	const 0.5
	mulf
	store4
	local 16
	local 16
	load4
	const padBox
	sub
	const 24
	divi
	const 12
	muli
	const padTarget
	add
	store4
	const padHeight
	local 16
	load4
	const 8
	add
	load4
	const padCentre+8
	load4
	subf
	store4
	const padHeight             ; a target no higher than the pad throws nobody
	load4
	const 0.0
	lef pdDone
	const padTime               ; the time up to the top of the arc
	const padHeight
	load4
	const HALF_GRAVITY
	cvif
	divf
	arg 8
	syscall Sqrt
	store4
	const player
	load4
	const PS_VELOCITY
	add
	local 16
	load4
	load4
	const padCentre
	load4
	subf
	const padTime
	load4
	divf
	store4
	const player
	load4
	const PS_VELOCITY+4
	add
	local 16
	load4
	const 4
	add
	load4
	const padCentre+4
	load4
	subf
	const padTime
	load4
	divf
	store4
	const player
	load4
	const PS_VELOCITY+8
	add
	const padTime
	load4
	const GRAVITY
	cvif
	mulf
	store4
	local 32
	load4
	const 4
	muli
	const flying
	add
	const 1
	store4
pdDone:
	const 0
	leave 24

; padTouches(pad): 1 when the player's box, where it is, overlaps the pad's.
padTouches:
	enter 16                    ; local 8 = the axis's offset, local 12 = the pad's box
	local 12
	local 24
	load4
	const 24
	muli
	const padBox
	add
	store4
	local 8
	const 0
	store4
ptcNext:
	local 8
	load4
	const 12
	gei ptcYes
	const player                ; the player's low side above the pad's high one
	load4
	const PS_ORIGIN
	add
	local 8
	load4
	add
	load4
	const playerMins
	local 8
	load4
	add
	load4
	addf
	local 12
	load4
	const 12
	add
	local 8
	load4
	add
	load4
	gtf ptcNo
	const player                ; or its high side below the pad's low one
	load4
	const PS_ORIGIN
	add
	local 8
	load4
	add
	load4
	const playerMaxs
	local 8
	load4
	add
	load4
	addf
	local 12
	load4
	local 8
	load4
	add
	load4
	ltf ptcNo
	local 8
	local 8
	load4
	const 4
	add
	store4
	const ptcNext
	jump
ptcYes:
	const 1
	leave 16
ptcNo:
	const 0
	leave 16

; shortAngle(address of a command angle): its 16 bits in degrees.
shortAngle:
	enter 8
	local 16
	load4
	load4
	const 65535
	band
	cvif
	const 0.0054931641          ; 360 / 65536
	mulf
	leave 8

; axisMove(offset of an axis): (forward * forward move + right * right
; move) along that axis, times scale.
axisMove:
	enter 8
	const forward
	local 16
	load4
	add
	load4
	const cmd+21
	load1
	sex8
	cvif
	mulf
	const right
	local 16
	load4
	add
	load4
	const cmd+22
	load1
	sex8
	cvif
	mulf
	addf
	const scale
	load4
	mulf
	leave 8

; slideMove(): the mover's box from its origin along delta until the world
; stops it; what is left of delta, without its part into the surface hit,
; stays in delta. 1 when some of it is left.
slideMove:
	enter 40
	const end
	const player
	load4
	const PS_ORIGIN
	add
	load4
	const delta
	load4
	addf
	store4
	const end+4
	const player
	load4
	const PS_ORIGIN+4
	add
	load4
	const delta+4
	load4
	addf
	store4
	const end+8
	const player
	load4
	const PS_ORIGIN+8
	add
	load4
	const delta+8
	load4
	addf
	store4
	const trace
	arg 8
	const player
	load4
	const PS_ORIGIN
	add
	arg 12
	const playerMins
	arg 16
	const playerMaxs
	arg 20
	const end
	arg 24
	const mover
	load4
	arg 28
	const CONTENTS_SOLID
	arg 32
	syscall Trace
	pop
	const trace+0     ; stuck in a wall: it stays
	load4
	const 0
	ne smStop
	const player
	load4
	const PS_ORIGIN
	add
	const trace+12
	block_copy 12
	const trace+8
	load4
	const 1.0
	gef smStop
	const trace+32              ; a floor under a flying player lands it
	load4
	const 0.7
	ltf smNoFloor
	const hitFloor
	const 1
	store4
smNoFloor:
	; the rest of the move, then less its part into the surface
	const left
	const 1.0
	const trace+8
	load4
	subf
	store4
	const delta
	const delta
	load4
	const left
	load4
	mulf
	store4
	const delta+4
	const delta+4
	load4
	const left
	load4
	mulf
	store4
	const delta+8
	const delta+8
	load4
	const left
	load4
	mulf
	store4
	const trace+32              ; a wall, not a floor or a ceiling: a step up it?
	load4
	const 0.7
	gef smSlide
	const trace+32
	load4
	const -0.7
	lef smSlide
	const stepUp
	call
	const 0
	ne smStop
smSlide:
	const into
	const delta
	load4
	const trace+24
	load4
	mulf
	const delta+4
	load4
	const trace+28
	load4
	mulf
	addf
	const delta+8
	load4
	const trace+32
	load4
	mulf
	addf
	store4
	const delta
	const delta
	load4
	const trace+24
	load4
	const into
	load4
	mulf
	subf
	store4
	const delta+4
	const delta+4
	load4
	const trace+28
	load4
	const into
	load4
	mulf
	subf
	store4
	const delta+8
	const delta+8
	load4
	const trace+32
	load4
	const into
	load4
	mulf
	subf
	store4
	const 1
	leave 40
smStop:
	const 0
	leave 40

; stepUp(): the rest of the move (delta) from 18 units higher, then down
; as far again onto what is under it, so a player walking into a step no
; higher than that walks up it. 1 when it came down on a floor there (its
; origin moved), 0 when not (a wall, or nothing under it).
stepUp:
	enter 40
	const stepStart
	const player
	load4
	const PS_ORIGIN
	add
	block_copy 12
	const stepEnd
	const stepStart
	block_copy 12
	const stepEnd+8
	const stepStart+8
	load4
	const 18.0                  ; the highest step a walk goes up
	addf
	store4
	const stepTrace
	call
	const 0
	eq suFail
	const stepRise              ; how far up there was room
	const trace2+20
	load4
	const stepStart+8
	load4
	subf
	store4
	const stepStart
	const trace2+12
	block_copy 12
	const stepEnd
	const stepStart
	load4
	const delta
	load4
	addf
	store4
	const stepEnd+4
	const stepStart+4
	load4
	const delta+4
	load4
	addf
	store4
	const stepEnd+8
	const stepStart+8
	load4
	const delta+8
	load4
	addf
	store4
	const stepTrace
	call
	const 0
	eq suFail
	const trace2+8           ; no way on up there either
	load4
	const 0.0
	eqf suFail
	const stepStart
	const trace2+12
	block_copy 12
	const stepEnd
	const stepStart
	block_copy 12
	const stepEnd+8
	const stepStart+8
	load4
	const stepRise
	load4
	subf
	store4
	const stepTrace
	call
	const 0
	eq suFail
	const trace2+8              ; nothing under it
	load4
	const 1.0
	gef suFail
	const trace2+32             ; not a floor
	load4
	const 0.7
	ltf suFail
	const player
	load4
	const PS_ORIGIN
	add
	const trace2+12
	block_copy 12
	const 1
	leave 40
suFail:
	const 0
	leave 40

; stepTrace(): the mover's box from stepStart to stepEnd into trace2; 0
; when it starts inside a wall, else 1.
stepTrace:
	enter 40
	const trace2
	arg 8
	const stepStart
	arg 12
	const playerMins
	arg 16
	const playerMaxs
	arg 20
	const stepEnd
	arg 24
	const mover
	load4
	arg 28
	const CONTENTS_SOLID
	arg 32
	syscall Trace
	pop
	const trace2+0
	load4
	const 0
	eq stOpen
	const 0
	leave 40
stOpen:
	const 1
	leave 40

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused
playerMins: .float -15.0, -15.0, -24.0
playerMaxs: .float 15.0, 15.0, 32.0

	.lit
gameName: .string "demojw"
levelName: .string "sample level"
initText: .string "demojw: game init\n"
shutdownText: .string "demojw: game shutdown\n"
openText: .string "{"
closeText: .string "}"
classnameKey: .string "classname"
originKey: .string "origin"
deathmatchClass: .string "info_player_deathmatch"
startClass: .string "info_player_start"
sayCommand: .string "say"
sayTeamCommand: .string "say_team"
chatStart: .string "chat \""
nameEnd: .string ": "
nameKey: .string "name\\"

	.bss
padCount: .space 4              ; the jump pads the bot code found
padBox: .space 96               ; PADS x mins and maxs
padTarget: .space 48            ; PADS x where each throws to
padCentre: .space 12
padHeight: .space 4
padTime: .space 4
flying: .space 256              ; MAX_CLIENTS x 1 while thrown
hitFloor: .space 4
seconds: .space 4
levelTime: .space 4
frameCount: .space 4
spawnFound: .space 4            ; 0 none, 1 a player start, 2 a deathmatch spawn
spawnKind: .space 4             ; what the entity being read is
haveOrigin: .space 4
spawnOrigin: .space 12
entityOrigin: .space 12
token: .space 64
word: .space 256
userinfo: .space 1024
lineLen: .space 4
line: .space 1004               ; LINE_TEXT and the end
mover: .space 4
player: .space 4
msec: .space 4
scale: .space 4
left: .space 4
into: .space 4
forward: .space 12
right: .space 12
delta: .space 12
end: .space 12
trace: .space 56
trace2: .space 56               ; a step's own traces
stepStart: .space 12
stepEnd: .space 12
stepRise: .space 4
cmd: .space 24
entities: .space 33280          ; NUM_ENTITIES x ENTITY_SIZE
clients: .space 29952           ; MAX_CLIENTS x CLIENT_SIZE
