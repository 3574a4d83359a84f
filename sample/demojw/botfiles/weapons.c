// The sample game's one weapon: the bot library's set-up needs a weapon
// configuration, and a sample bot fights with nothing more.
weaponinfo
{
	number 1
	name "Blaster"
	projectile "bolt"
	speed 1200
}
projectileinfo
{
	name "bolt"
	damage 10
}
