// The sample has no weapons to fight with; the library still wants one.
weaponinfo {
	number 1
	name "Fist"
	projectile "blow"
}
projectileinfo {
	name "blow"
	damage 10
}
