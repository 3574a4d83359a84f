; The sample game's bot, assembled after dragame.asm into the same module.
; At game start, on a map that has an area file, it sets the bot library up
; (the map's checksum and the limits as library variables), loads the map
; and puts the map's health items in the world (up to B_ITEMS of them) as
; entities 63 down, the last of the array. The console command "addbot"
; takes a bot slot, names it after the setting g_botname and gives it goal
; and move states; the bot enters at the spawn point the game found (a
; deathmatch spawn, else a player start) and is refused on a map with
; neither. Then each bot frame starts the library frame, mirrors the linked
; players and the items, updates the library's entity items, keeps a
; long-term goal (a new one once it touches the last), moves toward it and
; turns the library's input into the bot's user command. A player that
; touches an item takes it: the item leaves the world and every client is
; told who took it.
;
; The bot's commands keep its view angles at zero, so the forward move runs
; along x, the right move along -y and the up move along z.

	.syscall BxCvarRegister 3
	.syscall BxCvarString 7
	.syscall BxArgv 9
	.syscall BxFOpen 10
	.syscall BxFClose 13
	.syscall BxSetBrushModel 23
	.syscall BxSendCommand 17
	.syscall BxTrace 24
	.syscall BxLink 30
	.syscall BxUnlink 31
	.syscall BxSetUserinfo 21
	.syscall BxAllocBot 34
	.syscall BxMemset 100
	.syscall BxMemcpy 101
	.syscall BxLibSetup 200
	.syscall BxLibVarSet 202
	.syscall BxLibStartFrame 205
	.syscall BxLibLoadMap 206
	.syscall BxLibUpdateEntity 207
	.syscall BxUserCommand 211
	.syscall BxAasInitialized 304
	.syscall BxNextBspEntity 310
	.syscall BxValueForKey 311
	.syscall BxVectorForKey 312
	.syscall BxGetInput 422
	.syscall BxResetInput 423
	.syscall BxPopGoal 528
	.syscall BxGetTopGoal 533
	.syscall BxChooseLTG 535
	.syscall BxTouchingGoal 537
	.syscall BxGetLevelItemGoal 539
	.syscall BxUpdateEntityItems 542
	.syscall BxLoadItemWeights 543
	.syscall BxAllocGoalState 546
	.syscall BxMoveToGoal 549
	.syscall BxAllocMoveState 555
	.syscall BxInitMoveState 557

	.equ B_ITEM 63              ; the first item's entity number: the last of the array
	.equ B_ITEMS 4              ; items in the world at most, entities 63 down
	.equ B_FIRST_ITEM 60        ; the lowest item entity: B_ITEM + 1 - B_ITEMS
	.equ B_ITEM_MODEL 1         ; its model index, as botfiles/items.c says
	; every travel type the library's movement code handles without a
	; weapon or a hook: walk, crouch, barrier jump, jump, ladder, walk off
	; ledge, swim, water jump, teleport, elevator, jump pad, bobbing
	; platform, and through air and water (the library's travel bits)
	.equ B_TRAVEL 0x11c0fbe
	.equ B_PRINT_START 7        ; the length of printStart
	.equ B_PAD_ENTITY 59        ; lends its record to each jump pad's model for its box
	.equ B_LINKED 416
	.equ B_ABSMIN 464
	.equ B_ABSMAX 476
	.equ B_MINS 436
	.equ B_CONTENTS 460
	.equ B_ORIGIN 488
	.equ B_OWNER 512
	.equ B_TRBASE 24
	.equ B_ETYPE 4
	.equ B_MODELINDEX 160

	.code
; botInit(): from the game's start, while the map loads (the library takes
; its memory then).
botInit:
	enter 32
	const 0
	arg 8
	const botNameKey
	arg 12
	const botNameDefault
	arg 16
	const 0
	arg 20
	syscall BxCvarRegister
	pop
	const mapnameKey
	arg 8
	const bMap
	arg 12
	const 64
	arg 16
	syscall BxCvarString
	pop
	const bPath
	arg 8
	const mapsFolder
	arg 12
	const bStrCpy
	call
	pop
	const bPath
	arg 8
	const bMap
	arg 12
	const bStrCat
	call
	pop
	const bPath
	arg 8
	const aasExtension
	arg 12
	const bStrCat
	call
	pop
	const bLength
	const bPath
	arg 8
	const bHandle
	arg 12
	const 0
	arg 16
	syscall BxFOpen
	store4
	const bHandle
	load4
	const 0
	eq biClosed
	const bHandle
	load4
	arg 8
	syscall BxFClose
	pop
biClosed:
	const bLength               ; a map without an area file has no bots
	load4
	const 0
	lei biDone
	const maxclientsKey
	arg 8
	const bValue
	arg 12
	const 64
	arg 16
	syscall BxCvarString
	pop
	const libMaxclients
	arg 8
	const bValue
	arg 12
	syscall BxLibVarSet
	pop
	const libMaxentities
	arg 8
	const maxEntitiesValue
	arg 12
	syscall BxLibVarSet
	pop
	const checksumKey
	arg 8
	const bValue
	arg 12
	const 64
	arg 16
	syscall BxCvarString
	pop
	const checksumKey
	arg 8
	const bValue
	arg 12
	syscall BxLibVarSet
	pop
	syscall BxLibSetup
	const 0
	ne biFailed
	const bMap
	arg 8
	syscall BxLibLoadMap
	const 0
	ne biFailed
	const bReady
	const 1
	store4
	const bFindPads
	call
	pop
	const bItemIndex
	const -1
	store4
	const bItemEntity
	const B_ITEM
	store4
biItem:
	const bItemEntity
	load4
	const B_FIRST_ITEM
	lti biDone
	const bItemIndex
	const bItemIndex
	load4
	arg 8
	const healthName
	arg 12
	const bGoal
	arg 16
	syscall BxGetLevelItemGoal
	store4
	const bItemIndex
	load4
	const 0
	lti biDone
	const bSpawnItem
	call
	pop
	const bItemEntity
	const bItemEntity
	load4
	const 1
	sub
	store4
	const biItem
	jump
biDone:
	const 0
	leave 32
biFailed:
	const setupFailedText
	arg 8
	syscall Print
	pop
	const 0
	leave 32

; bFindPads(): the map's jump pads (trigger_push entities with a model and a
; target entity) for the game's moves: each one's box and target, up to PADS.
bFindPads:
	enter 32
	const bIndex
	const 0
	store4
bfpNext:
	const padCount
	load4
	const PADS
	gei bfpDone
	const bIndex
	const bIndex
	load4
	arg 8
	syscall BxNextBspEntity
	store4
	const bIndex
	load4
	const 0
	eq bfpDone
	const bIndex
	load4
	arg 8
	const classnameText
	arg 12
	const bValue
	arg 16
	const 64
	arg 20
	syscall BxValueForKey
	pop
	const bValue
	arg 8
	const pushClass
	arg 12
	const bStrEq
	call
	const 0
	eq bfpNext
	const bModel
	const 0
	store1
	const bIndex
	load4
	arg 8
	const modelText
	arg 12
	const bModel
	arg 16
	const 64
	arg 20
	syscall BxValueForKey
	pop
	const bModel                ; an inline model, "*N"
	load1
	const 42
	ne bfpNext
	const bIndex
	load4
	arg 8
	const targetText
	arg 12
	const bTarget
	arg 16
	const 64
	arg 20
	syscall BxValueForKey
	pop
	const bTargetIndex
	const 0
	store4
bfpTarget:
	const bTargetIndex
	const bTargetIndex
	load4
	arg 8
	syscall BxNextBspEntity
	store4
	const bTargetIndex
	load4
	const 0
	eq bfpNext                  ; no target: no pad
	const bValue
	const 0
	store1
	const bTargetIndex
	load4
	arg 8
	const targetnameText
	arg 12
	const bValue
	arg 16
	const 64
	arg 20
	syscall BxValueForKey
	pop
	const bValue
	load1
	const 0
	eq bfpTarget
	const bValue
	arg 8
	const bTarget
	arg 12
	const bStrEq
	call
	const 0
	eq bfpTarget
	const bTargetIndex
	load4
	arg 8
	const originText
	arg 12
	const padTarget
	const padCount
	load4
	const 12
	muli
	add
	arg 16
	syscall BxVectorForKey
	pop
	const entities+30680        ; B_PAD_ENTITY x ENTITY_SIZE
	arg 8
	const bModel
	arg 12
	syscall BxSetBrushModel
	pop
	const padBox
	const padCount
	load4
	const 24
	muli
	add
	arg 8
	const entities+31116        ; its mins, then maxs
	arg 12
	const 24
	arg 16
	syscall BxMemcpy
	pop
	const entities+30680
	arg 8
	syscall BxUnlink
	pop
	const entities+30680
	arg 8
	const 0
	arg 12
	const ENTITY_SIZE
	arg 16
	syscall BxMemset
	pop
	const padCount
	const padCount
	load4
	const 1
	add
	store4
	const bfpNext
	jump
bfpDone:
	const 0
	leave 32

; bSpawnItem(): item entity bItemEntity where the library's goal bGoal is.
bSpawnItem:
	enter 32
	const bEntity
	const bItemEntity
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	const bEntity
	load4
	arg 8
	const 0
	arg 12
	const ENTITY_SIZE
	arg 16
	syscall BxMemset
	pop
	const bEntity
	load4
	const bItemEntity
	load4
	store4
	const bEntity
	load4
	const B_ETYPE
	add
	const 2                     ; an item
	store4
	const bEntity
	load4
	const B_MODELINDEX
	add
	const B_ITEM_MODEL
	store4
	const bEntity
	load4
	const B_TRBASE
	add
	arg 8
	const bGoal
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_ORIGIN
	add
	arg 8
	const bGoal
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_MINS
	add
	arg 8
	const itemBox
	arg 12
	const 24
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_CONTENTS
	add
	const 0x40000000            ; a trigger: moves pass through it
	store4
	const bEntity
	load4
	const B_OWNER
	add
	const 1023
	store4
	const bEntity
	load4
	arg 8
	syscall BxLink
	pop
	const 0
	leave 32

; botCommand(): the console command entry; 1 when the command was ours.
botCommand:
	enter 32
	const 0
	arg 8
	const bValue
	arg 12
	const 64
	arg 16
	syscall BxArgv
	pop
	const bValue
	arg 8
	const addbotCommand
	arg 12
	const bStrEq
	call
	const 0
	eq bcNotOurs
	const bReady
	load4
	const 0
	eq bcNoBots
	const bClient
	load4
	const 0
	gei bcHaveOne
	const spawnFound            ; nowhere to enter
	load4
	const 0
	eq bcNoSpawn
	const bClient
	syscall BxAllocBot
	store4
	const bClient
	load4
	const 0
	lti bcNoSlot
	const bGoalState
	const bClient
	load4
	arg 8
	syscall BxAllocGoalState
	store4
	const bGoalState
	load4
	arg 8
	const weightsFile
	arg 12
	syscall BxLoadItemWeights
	pop
	const bMoveState
	syscall BxAllocMoveState
	store4
	const bNameBot
	call
	pop
	const bPlaceBot
	call
	pop
	const bLinkBot              ; seen where it starts before its first move
	call
	pop
	const bWaiting
	const 1
	store4
	const botAddedText
	arg 8
	syscall Print
	pop
	const 1
	leave 32
bcNoSpawn:
	const noSpawnText
	arg 8
	syscall Print
	pop
	const 1
	leave 32
bcNoBots:
	const noBotsText
	arg 8
	syscall Print
	pop
	const 1
	leave 32
bcHaveOne:
	const oneBotText
	arg 8
	syscall Print
	pop
	const 1
	leave 32
bcNoSlot:
	const bClient
	const -1
	store4
	const noSlotText
	arg 8
	syscall Print
	pop
	const 1
	leave 32
bcNotOurs:
	const 0
	leave 32

; bNameBot(): the bot's user info holds the name g_botname gives, and
; every client is told it entered.
bNameBot:
	enter 32
	const botNameKey
	arg 8
	const bValue
	arg 12
	const 64
	arg 16
	syscall BxCvarString
	pop
	const bUserinfo
	arg 8
	const nameInfo
	arg 12
	const bStrCpy
	call
	pop
	const bUserinfo
	arg 8
	const bValue
	arg 12
	const bStrCat
	call
	pop
	const bClient
	load4
	arg 8
	const bUserinfo
	arg 12
	syscall BxSetUserinfo
	pop
	const bClient
	load4
	arg 8
	const enteredText
	arg 12
	const bTellAll
	call
	pop
	const 0
	leave 32

; bTellAll(client, text): every client is told the client's name, then text.
bTellAll:
	enter 32
	const line
	arg 8
	const printStart
	arg 12
	const B_PRINT_START
	arg 16
	syscall BxMemcpy
	pop
	const lineLen
	const B_PRINT_START
	store4
	local 40
	load4
	arg 8
	const lineName
	call
	pop
	local 44
	load4
	arg 8
	const lineText
	call
	pop
	const lineEnd
	call
	pop
	const -1
	arg 8
	const line
	arg 12
	syscall BxSendCommand
	pop
	const 0
	leave 32

; bPlaceBot(): the bot's player at the game's spawn point.
bPlaceBot:
	enter 32
	const bClient
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 8
	const spawnOrigin
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const 0
	leave 32

; botFrame(time): the bot frame entry.
botFrame:
	enter 32
	const bReady
	load4
	const 0
	eq bfDone
	local 40
	load4
	cvif
	const 0.001
	mulf
	arg 8
	syscall BxLibStartFrame
	pop
	const bAnnounced
	load4
	const 0
	ne bfCounted
	syscall BxAasInitialized
	const 0
	eq bfCounted
	const bAnnounced
	const 1
	store4
	const bFrames
	load4
	const 0
	ne bfLater
	const readyFirstText
	arg 8
	syscall Print
	pop
	const bfCounted
	jump
bfLater:
	const readyText
	arg 8
	syscall Print
	pop
bfCounted:
	const bFrames
	const bFrames
	load4
	const 1
	add
	store4
	const bMirror
	call
	pop
	syscall BxUpdateEntityItems
	pop
	const bClient
	load4
	const 0
	lti bfDone
	syscall BxAasInitialized
	const 0
	eq bfDone
	const bWaiting
	load4
	const 0
	eq bfThink
	const bWaiting
	const 0
	store4
	const bfDone
	jump
bfThink:
	local 40
	load4
	arg 8
	const bThink
	call
	pop
	const bPickup
	call
	pop
bfDone:
	const 0
	leave 32

; bMirror(): every linked entity to the library: the item as an item (type
; 2) with its model index, the others as players (type 1).
bMirror:
	enter 32
	const bIndex
	const 0
	store4
bmNext:
	const bIndex
	load4
	const NUM_ENTITIES
	gei bmDone
	const bEntity
	const bIndex
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	const bEntity
	load4
	const B_LINKED
	add
	load4
	const 0
	eq bmSkip
	const bUpdate
	arg 8
	const 0
	arg 12
	const 112
	arg 16
	syscall BxMemset
	pop
	const bUpdate
	const 1
	store4
	const bIndex
	load4
	const B_FIRST_ITEM
	lti bmPlayer
	const bUpdate
	const 2
	store4
	const bUpdate+76
	const B_ITEM_MODEL
	store4
bmPlayer:
	const bUpdate+8             ; where it is, and was: at rest
	arg 8
	const bEntity
	load4
	const B_ORIGIN
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bUpdate+32
	arg 8
	const bEntity
	load4
	const B_ORIGIN
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bUpdate+44            ; its box
	arg 8
	const bEntity
	load4
	const B_MINS
	add
	arg 12
	const 24
	arg 16
	syscall BxMemcpy
	pop
	const bUpdate+72
	const 2                     ; solid as a box
	store4
	const bIndex
	load4
	arg 8
	const bUpdate
	arg 12
	syscall BxLibUpdateEntity
	pop
bmSkip:
	const bIndex
	const bIndex
	load4
	const 1
	add
	store4
	const bmNext
	jump
bmDone:
	const 0
	leave 32

; bThink(time): the bot's move of this frame.
bThink:
	enter 32
	const bInit
	arg 8
	const 0
	arg 12
	const 68
	arg 16
	syscall BxMemset
	pop
	const bInit                 ; origin: its player's
	arg 8
	const bClient
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bInit+32              ; eyes 26 units up
	const 26.0
	store4
	const bInit+36              ; entity and client number
	const bClient
	load4
	store4
	const bInit+40
	const bClient
	load4
	store4
	const bInit+44
	const 0.05                  ; seconds of a bot frame at 20 a second
	store4
	const bInit+48              ; standing
	const 2
	store4
	const bInit+64              ; on the ground: the floor holds it
	const 2
	store4
	const bMoveState
	load4
	arg 8
	const bInit
	arg 12
	syscall BxInitMoveState
	pop
	const bGoalState
	load4
	arg 8
	const bGoal
	arg 12
	syscall BxGetTopGoal
	const 0
	eq btChoose
	const bClient               ; reached: off the stack, and the next one
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 8
	const bGoal
	arg 12
	syscall BxTouchingGoal
	const 0
	eq btMove
	const bGoalState
	load4
	arg 8
	syscall BxPopGoal
	pop
btChoose:
	const bGoalState            ; none: choose one, which the choice pushes
	load4
	arg 8
	const bInit
	arg 12
	const bInventory
	arg 16
	const B_TRAVEL
	arg 20
	syscall BxChooseLTG
	pop
	const bGoalState
	load4
	arg 8
	const bGoal
	arg 12
	syscall BxGetTopGoal
	const 0
	eq btDone
btMove:
	const bResult
	arg 8
	const bMoveState
	load4
	arg 12
	const bGoal
	arg 16
	const B_TRAVEL
	arg 20
	syscall BxMoveToGoal
	pop
	const bClient
	load4
	arg 8
	const 0.05
	arg 12
	const bInput
	arg 16
	syscall BxGetInput
	pop
	const bCmd
	arg 8
	const 0
	arg 12
	const 24
	arg 16
	syscall BxMemset
	pop
	const bCmd
	local 40
	load4
	store4
	const bCmd+21               ; forward: along x
	const bInput+4
	arg 8
	const bMoveByte
	call
	store1
	const bCmd+22               ; right: along -y
	const bInput+8
	arg 8
	const bMoveByte
	call
	negi
	store1
	const bCmd+23
	const bFloorMove
	call
	store1
	const bClient
	load4
	arg 8
	const bCmd
	arg 12
	syscall BxUserCommand
	pop
	const bClient
	load4
	arg 8
	syscall BxResetInput
	pop
	const bLinkBot
	call
	pop
btDone:
	const 0
	leave 32

; bMoveByte(address of a direction component): that component times the
; input's speed as a move byte (127 at 400 units a second), within -127..127.
bMoveByte:
	enter 8
	const bByte
	local 16
	load4
	load4
	const bInput+16
	load4
	mulf
	const 0.3175
	mulf
	cvfi
	store4
	const bByte
	load4
	const 127
	lei bmbHigh
	const 127
	leave 8
bmbHigh:
	const bByte
	load4
	const -127
	gei bmbLow
	const -127
	leave 8
bmbLow:
	const bByte
	load4
	leave 8

; bFloorMove(): the up move that keeps the bot's origin standing height
; (and a little more) over the floor 20 units ahead along its move, so it
; climbs a step before it meets it and goes down one after it: the
; difference in units, within -127..127, which the player's moves reach
; in one command or approach command by command. 0 when nothing is under
; that point or it is inside a wall.
bFloorMove:
	enter 40                    ; the trace takes seven arguments
	const bOrigin
	arg 8
	const bClient
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bStart
	const bOrigin
	load4
	const bInput+4
	load4
	const 20.0
	mulf
	addf
	store4
	const bStart+4
	const bOrigin+4
	load4
	const bInput+8
	load4
	const 20.0
	mulf
	addf
	store4
	const bStart+8              ; from a step's height above
	const bOrigin+8
	load4
	const 18.0
	addf
	store4
	const bEnd
	const bStart
	load4
	store4
	const bEnd+4
	const bStart+4
	load4
	store4
	const bEnd+8
	const bStart+8
	load4
	const 82.0
	subf
	store4
	const bTrace
	arg 8
	const bStart
	arg 12
	const botBox
	arg 16
	const botBox+12
	arg 20
	const bEnd
	arg 24
	const bClient
	load4
	arg 28
	const 1                     ; solid
	arg 32
	syscall BxTrace
	pop
	const bTrace+4              ; started in a wall
	load4
	const 0
	ne bfmNone
	const bTrace+8              ; or nothing under it
	load4
	const 1.0
	gef bfmNone
	const bByte
	const bTrace+20
	load4
	const 2.0
	addf
	const bOrigin+8
	load4
	subf
	cvfi
	store4
	const bByte
	load4
	const 127
	lei bfmHigh
	const 127
	leave 40
bfmHigh:
	const bByte
	load4
	const -127
	gei bfmLow
	const -127
	leave 40
bfmLow:
	const bByte
	load4
	leave 40
bfmNone:
	const 0
	leave 40

; bLinkBot(): the bot's entity where its player is, linked, so it is in
; the snapshots and the item can tell it touches it.
bLinkBot:
	enter 32
	const bEntity
	const bClient
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	const bEntity
	load4
	const bClient
	load4
	store4
	const bEntity
	load4
	const B_TRBASE
	add
	arg 8
	const bClient
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_ORIGIN
	add
	arg 8
	const bClient
	load4
	const CLIENT_SIZE
	muli
	const clients+20
	add
	arg 12
	const 12
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_MINS
	add
	arg 8
	const botBox
	arg 12
	const 24
	arg 16
	syscall BxMemcpy
	pop
	const bEntity
	load4
	const B_CONTENTS
	add
	const 0x2000000             ; a body
	store4
	const bEntity
	load4
	const B_OWNER
	add
	const 1023
	store4
	const bEntity
	load4
	arg 8
	syscall BxLink
	pop
	const 0
	leave 32

; bPickup(): each item in the world goes to the first linked player whose
; box touches its box.
bPickup:
	enter 32
	const bItemEntity
	const B_ITEM
	store4
bpuItem:
	const bItemEntity
	load4
	const B_FIRST_ITEM
	lti bpuDone
	const bItem
	const bItemEntity
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	const bItem
	load4
	const B_LINKED
	add
	load4
	const 0
	eq bpuNextItem
	const bIndex
	const 0
	store4
bpuNext:
	const bIndex
	load4
	const B_FIRST_ITEM
	gei bpuNextItem
	const bEntity
	const bIndex
	load4
	const ENTITY_SIZE
	muli
	const entities
	add
	store4
	const bEntity
	load4
	const B_LINKED
	add
	load4
	const 0
	eq bpuSkip
	const bEntity
	load4
	arg 8
	const bTouches
	call
	const 0
	eq bpuSkip
	const bItem
	load4
	arg 8
	syscall BxUnlink
	pop
	const bIndex
	load4
	arg 8
	const pickupText
	arg 12
	const bTellAll
	call
	pop
	const pickupLogText
	arg 8
	syscall Print
	pop
	const bpuNextItem
	jump
bpuSkip:
	const bIndex
	const bIndex
	load4
	const 1
	add
	store4
	const bpuNext
	jump
bpuNextItem:
	const bItemEntity
	const bItemEntity
	load4
	const 1
	sub
	store4
	const bpuItem
	jump
bpuDone:
	const 0
	leave 32

; bTouches(entity): 1 when its linked box and item bItem's overlap.
bTouches:
	enter 8
	const bAxis
	const 0
	store4
btxNext:
	const bAxis
	load4
	const 12
	gei btxYes
	local 16
	load4
	const B_ABSMIN
	add
	const bAxis
	load4
	add
	load4
	const bItem
	load4
	const B_ABSMAX
	add
	const bAxis
	load4
	add
	load4
	gtf btxNo
	local 16
	load4
	const B_ABSMAX
	add
	const bAxis
	load4
	add
	load4
	const bItem
	load4
	const B_ABSMIN
	add
	const bAxis
	load4
	add
	load4
	ltf btxNo
	const bAxis
	const bAxis
	load4
	const 4
	add
	store4
	const btxNext
	jump
btxYes:
	const 1
	leave 8
btxNo:
	const 0
	leave 8

; bStrEq(a, b): 1 when the two strings are the same.
bStrEq:
	enter 8
bseNext:
	local 16
	load4
	load1
	local 20
	load4
	load1
	ne bseDiffer
	local 16
	load4
	load1
	const 0
	eq bseSame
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
	const bseNext
	jump
bseSame:
	const 1
	leave 8
bseDiffer:
	const 0
	leave 8

; bStrCpy(to, from): the string and its end copied.
bStrCpy:
	enter 8
bscNext:
	local 16
	load4
	local 20
	load4
	load1
	store1
	local 20
	load4
	load1
	const 0
	eq bscDone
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
	const bscNext
	jump
bscDone:
	const 0
	leave 8

; bStrCat(to, from): from copied onto the end of to.
bStrCat:
	enter 16
bsaEnd:
	local 24
	load4
	load1
	const 0
	eq bsaCopy
	local 24
	local 24
	load4
	const 1
	add
	store4
	const bsaEnd
	jump
bsaCopy:
	local 24
	load4
	arg 8
	local 28
	load4
	arg 12
	const bStrCpy
	call
	leave 16

	.data
bClient: .word -1
itemBox: .float -15.0, -15.0, -15.0, 15.0, 15.0, 15.0
botBox: .float -15.0, -15.0, -24.0, 15.0, 15.0, 32.0

	.lit
mapnameKey: .string "mapname"
maxclientsKey: .string "sv_maxclients"
checksumKey: .string "sv_mapChecksum"
libMaxclients: .string "maxclients"
libMaxentities: .string "maxentities"
maxEntitiesValue: .string "1024"
mapsFolder: .string "maps/"
aasExtension: .string ".aas"
healthName: .string "Health"
weightsFile: .string "item_weights.c"
addbotCommand: .string "addbot"
botNameKey: .string "g_botname"
classnameText: .string "classname"
modelText: .string "model"
targetText: .string "target"
targetnameText: .string "targetname"
originText: .string "origin"
pushClass: .string "trigger_push"
botNameDefault: .string "Rusty"
nameInfo: .string "\\name\\"
printStart: .string "print \""
enteredText: .string " entered the game"
noSpawnText: .string "demojw: no info_player_deathmatch or info_player_start: the bot cannot enter\n"
setupFailedText: .string "demojw: the bot library did not start\n"
noBotsText: .string "demojw: this map has no bots\n"
oneBotText: .string "demojw: the sample runs one bot\n"
noSlotText: .string "demojw: no free slot for a bot\n"
botAddedText: .string "demojw: bot added\n"
readyFirstText: .string "demojw: bot navigation ready at the first frame\n"
readyText: .string "demojw: bot navigation ready\n"
pickupText: .string " picked up the Health"
pickupLogText: .string "demojw: the Health was picked up\n"

	.bss
bReady: .space 4
bAnnounced: .space 4
bWaiting: .space 4            ; a bot just added stands for one frame
bFrames: .space 4
bItemIndex: .space 4
bItemEntity: .space 4
bItem: .space 4
bGoalState: .space 4
bMoveState: .space 4
bLength: .space 4
bHandle: .space 4
bIndex: .space 4
bEntity: .space 4
bAxis: .space 4
bByte: .space 4
bMap: .space 64
bPath: .space 80
bValue: .space 64
bUserinfo: .space 80
bModel: .space 64
bTarget: .space 64
bTargetIndex: .space 4
bGoal: .space 56
bInit: .space 68
bResult: .space 52
bInput: .space 40
bCmd: .space 24
bOrigin: .space 12
bStart: .space 12
bEnd: .space 12
bTrace: .space 56
bUpdate: .space 112
bInventory: .space 1024
