// The items a bot knows in the sample game: the one health pickup.
iteminfo "item_health"
{
	name "Health"
	model "models/health.md3"
	modelindex 1
	type 2
	index 1
	respawntime 30
	mins { -15, -15, -15 }
	maxs { 15, 15, 15 }
}
