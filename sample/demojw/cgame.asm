; The sample game's client module: the least a client game does for a
; connection to become active and draw. At init it reads the game state and
; registers the one picture it draws; each frame it reads the current
; snapshot and keeps its player's origin (saying so for the first one), and
; asks the renderer for a frame: a cleared scene and the picture over it.
;
; Entry points (call number, then arguments): 0 init (server message
; sequence, last executed server command, client number), 1 shutdown,
; 2 console command, 3 draw active frame (server time, stereo view, demo
; playing), 4 crosshair player, 5 last attacker, 6 key event, 7 mouse
; event, 8 event handling.

	.syscall Print 0
	.syscall RegisterShader 39
	.syscall ClearScene 40
	.syscall StretchPic 46
	.syscall GetGameState 50
	.syscall GetCurrentSnapshotNumber 51
	.syscall GetSnapshot 52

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
	const gameState
	arg 8
	syscall GetGameState
	pop
	const whiteShader           ; the store's address goes under the result
	const whiteName
	arg 8
	syscall RegisterShader
	store4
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
	eq picture                  ; no snapshot yet: draw without one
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
picture:
	syscall ClearScene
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
	const whiteShader
	load4
	arg 40
	syscall StretchPic
	pop
	const framesDrawn
	const framesDrawn
	load4
	const 1
	add
	store4
	const 0
	leave 48

	.data
null: .word 0                   ; address 0 reads as no address: keep it unused

	.lit
whiteName: .string "white"
initText: .string "demojw: cgame init\n"
shutdownText: .string "demojw: cgame shutdown\n"
firstText: .string "demojw: first snapshot drawn\n"

	.bss
whiteShader: .space 4
drawTime: .space 4
snapNumber: .space 4
snapTime: .space 4
snapshotsSeen: .space 4
framesDrawn: .space 4
origin: .space 12
gameState: .space 20100
snap: .space 53772
