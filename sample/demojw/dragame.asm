; The sample game's server module: the least a game module does for a
; server to run a map and keep clients. It announces its entity and client
; arrays, sets two configuration strings, accepts every client, moves each
; client's player by the moves of its user commands, counts its frames, and
; knows no console commands.
;
; Entry points (call number, then arguments): 0 init (level time, seed,
; restart), 1 shutdown, 2 client connect, 3 begin, 4 user info changed,
; 5 disconnect, 6 client command, 7 client think (client), 8 run frame
; (level time), 9 console command, 10 bot frame.

	.syscall Print 0
	.syscall LocateGameData 15
	.syscall SetConfigstring 18
	.syscall GetUsercmd 36

	.equ MAX_CLIENTS 64
	.equ NUM_ENTITIES 64
	.equ ENTITY_SIZE 520        ; the 516 bytes the server shares, one word of ours
	.equ CLIENT_SIZE 468        ; a player state and nothing more
	.equ PS_COMMAND_TIME 0
	.equ PS_ORIGIN 20
	.equ CMD_FORWARD 21
	.equ CMD_RIGHT 22
	.equ CMD_UP 23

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
	const 0                     ; connect accepts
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

; think(client): take its last user command and move its player by it.
think:
	local 44
	load4
	arg 8
	const cmd
	arg 12
	syscall GetUsercmd
	pop
	local 28                    ; local 28 = its player state (a call
	local 44                    ; writes its return address at local 0)
	load4
	const CLIENT_SIZE
	muli
	const clients
	add
	store4
	local 28                    ; commandTime = the command's time
	load4
	const PS_COMMAND_TIME
	add
	const cmd
	load4
	store4
	const PS_ORIGIN
	arg 8
	const CMD_FORWARD
	arg 12
	const step
	call
	pop
	const PS_ORIGIN+4
	arg 8
	const CMD_RIGHT
	arg 12
	const step
	call
	pop
	const PS_ORIGIN+8
	arg 8
	const CMD_UP
	arg 12
	const step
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

; step(origin offset, move offset): the player state in the caller's local 28
; moves along one axis by one signed byte of the command.
step:
	enter 8
	local 36                    ; the caller's local 28: its frame is 8 bytes up
	load4
	local 16
	load4
	add
	local 36
	load4
	local 16
	load4
	add
	load4
	const cmd
	local 20
	load4
	add
	load1
	sex8
	cvif
	addf
	store4
	const 0
	leave 8

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused

	.lit
gameName: .string "demojw"
levelName: .string "sample level"
initText: .string "demojw: game init\n"
shutdownText: .string "demojw: game shutdown\n"

	.bss
levelTime: .space 4
frameCount: .space 4
cmd: .space 24
entities: .space 33280          ; NUM_ENTITIES x ENTITY_SIZE
clients: .space 29952           ; MAX_CLIENTS x CLIENT_SIZE
