// The character set the console and the client game write with: every dot
// of it, whatever r_picmip says, and no smaller copies, whose filtering
// would blur each cell into its neighbours.
gfx/2d/bigchars
{
	nopicmip
	nomipmaps
	{
		map gfx/2d/bigchars.tga
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen vertex
		alphaGen vertex
	}
}
