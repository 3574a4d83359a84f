// The items the sample's bots know: the one the bot map holds. The model
// index is the one the game gives the item's entity.
iteminfo "item_health" {
	name "Health"
	model "models/items/health.md3"
	modelindex 1
	type 2
	respawntime 30
	mins { -15, -15, -15 }
	maxs { 15, 15, 15 }
}
