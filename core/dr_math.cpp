// Vector and angle maths shared by the collision model, the renderer, the
// sound mixer, the bot library and the game-module system calls.
//
// Plain functions over vec3_t and AxisMatrix with no state. Where a formula
// could loop for ever or convert an out-of-range float to an integer (huge
// or non-finite angles), the result is computed the safe way with the same
// answer for every ordinary input.
#include "core/core.h"

#include <cmath>
#include <cstring>

// Builds larger geometric operations from a few small ones: lengths and cross products feed
// normalisation, an axis projected onto a plane gives a perpendicular, and a rotation is a flat
// turn placed between a change of basis and its transpose. Results go into arrays the caller
// supplies, and functions that read an input again after writing part of the output need separate
// storage for the two. Euler angles are in degrees and indexed by PITCH, YAW and ROLL. Directions
// can be reduced to an index into one fixed table of unit vectors and read back from it. The
// random functions keep their state in the caller's seed, so equal seeds give equal sequences.
const vec3_t vec3_origin = {0, 0, 0};
const AxisMatrix axisDefault = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The geodesic sphere of frequency 4 over an icosahedron: 12 vertices, 90
// edge points and 60 face points, each pushed out to unit length.
const vec3_t bytedirs[NUMVERTEXNORMALS] = {
	{-0.525731f, 0.000000f, 0.850651f}, {-0.442863f, 0.238856f, 0.864188f},
	{-0.295242f, 0.000000f, 0.955423f}, {0.295242f, 0.000000f, 0.955423f},
	{-0.162460f, -0.262866f, 0.951057f}, {0.000000f, 0.000000f, 1.000000f},
	{0.162460f, -0.262866f, 0.951057f}, {0.162460f, 0.262866f, 0.951057f},
	{-0.162460f, 0.262866f, 0.951057f}, {-0.442863f, -0.238856f, 0.864188f},
	{0.442863f, -0.238856f, 0.864188f}, {0.442863f, 0.238856f, 0.864188f},
	{0.000000f, -0.525731f, 0.850651f}, {0.525731f, 0.000000f, 0.850651f},
	{0.000000f, 0.525731f, 0.850651f}, {-0.309017f, -0.500000f, 0.809017f},
	{0.309017f, -0.500000f, 0.809017f}, {0.309017f, 0.500000f, 0.809017f},
	{-0.309017f, 0.500000f, 0.809017f}, {-0.681718f, -0.147621f, 0.716567f},
	{0.681718f, -0.147621f, 0.716567f}, {0.681718f, 0.147621f, 0.716567f},
	{-0.681718f, 0.147621f, 0.716567f}, {-0.587785f, -0.425325f, 0.688191f},
	{0.587785f, -0.425325f, 0.688191f}, {0.587785f, 0.425325f, 0.688191f},
	{-0.587785f, 0.425325f, 0.688191f}, {-0.147621f, -0.716567f, 0.681718f},
	{0.147621f, -0.716567f, 0.681718f}, {0.147621f, 0.716567f, 0.681718f},
	{-0.147621f, 0.716567f, 0.681718f}, {-0.425325f, -0.688191f, 0.587785f},
	{0.425325f, -0.688191f, 0.587785f}, {0.425325f, 0.688191f, 0.587785f},
	{-0.425325f, 0.688191f, 0.587785f}, {0.000000f, -0.850651f, 0.525731f},
	{0.850651f, 0.000000f, 0.525731f}, {0.000000f, 0.850651f, 0.525731f},
	{-0.850651f, 0.000000f, 0.525731f}, {-0.809017f, -0.309017f, 0.500000f},
	{0.809017f, -0.309017f, 0.500000f}, {0.809017f, 0.309017f, 0.500000f},
	{-0.809017f, 0.309017f, 0.500000f}, {-0.238856f, -0.864188f, 0.442863f},
	{0.238856f, -0.864188f, 0.442863f}, {0.238856f, 0.864188f, 0.442863f},
	{-0.238856f, 0.864188f, 0.442863f}, {-0.688191f, -0.587785f, 0.425325f},
	{0.688191f, -0.587785f, 0.425325f}, {0.688191f, 0.587785f, 0.425325f},
	{-0.688191f, 0.587785f, 0.425325f}, {-0.500000f, -0.809017f, 0.309017f},
	{1.000000f, 0.000000f, 0.000000f}, {0.500000f, -0.809017f, 0.309017f},
	{0.500000f, 0.809017f, 0.309017f}, {-0.500000f, 0.809017f, 0.309017f},
	{0.000000f, -0.955423f, 0.295242f}, {0.000000f, 0.955423f, 0.295242f},
	{-0.951057f, -0.162460f, 0.262866f}, {0.951057f, -0.162460f, 0.262866f},
	{0.951057f, 0.162460f, 0.262866f}, {-0.951057f, 0.162460f, 0.262866f},
	{-0.864188f, -0.442863f, 0.238856f}, {0.864188f, -0.442863f, 0.238856f},
	{0.864188f, 0.442863f, 0.238856f}, {-0.864188f, 0.442863f, 0.238856f},
	{-0.262866f, -0.951057f, 0.162460f}, {0.262866f, -0.951057f, 0.162460f},
	{0.262866f, 0.951057f, 0.162460f}, {-0.262866f, 0.951057f, 0.162460f},
	{-0.716567f, -0.681718f, 0.147621f}, {0.716567f, -0.681718f, 0.147621f},
	{0.716567f, 0.681718f, 0.147621f}, {-0.716567f, 0.681718f, 0.147621f},
	{-0.955423f, -0.295242f, 0.000000f}, {-0.850651f, -0.525731f, 0.000000f},
	{-0.525731f, -0.850651f, 0.000000f}, {0.000000f, -1.000000f, 0.000000f},
	{0.525731f, -0.850651f, 0.000000f}, {0.850651f, -0.525731f, 0.000000f},
	{0.955423f, -0.295242f, 0.000000f}, {0.955423f, 0.295242f, 0.000000f},
	{0.850651f, 0.525731f, 0.000000f}, {0.525731f, 0.850651f, 0.000000f},
	{0.000000f, 0.000000f, -1.000000f}, {0.000000f, 1.000000f, 0.000000f},
	{-0.525731f, 0.850651f, 0.000000f}, {-0.850651f, 0.525731f, 0.000000f},
	{-0.955423f, 0.295242f, 0.000000f}, {-1.000000f, 0.000000f, 0.000000f},
	{-0.716567f, -0.681718f, -0.147621f}, {0.716567f, -0.681718f, -0.147621f},
	{0.716567f, 0.681718f, -0.147621f}, {-0.716567f, 0.681718f, -0.147621f},
	{-0.262866f, -0.951057f, -0.162460f}, {0.262866f, -0.951057f, -0.162460f},
	{0.262866f, 0.951057f, -0.162460f}, {-0.262866f, 0.951057f, -0.162460f},
	{-0.864188f, -0.442863f, -0.238856f}, {0.864188f, -0.442863f, -0.238856f},
	{0.864188f, 0.442863f, -0.238856f}, {-0.864188f, 0.442863f, -0.238856f},
	{-0.951057f, -0.162460f, -0.262866f}, {0.951057f, -0.162460f, -0.262866f},
	{0.951057f, 0.162460f, -0.262866f}, {-0.951057f, 0.162460f, -0.262866f},
	{0.000000f, -0.955423f, -0.295242f}, {0.000000f, 0.955423f, -0.295242f},
	{-0.500000f, -0.809017f, -0.309017f}, {0.500000f, -0.809017f, -0.309017f},
	{0.500000f, 0.809017f, -0.309017f}, {-0.500000f, 0.809017f, -0.309017f},
	{0.688191f, -0.587785f, -0.425325f}, {0.688191f, 0.587785f, -0.425325f},
	{-0.688191f, 0.587785f, -0.425325f}, {-0.238856f, -0.864188f, -0.442863f},
	{0.238856f, -0.864188f, -0.442863f}, {0.238856f, 0.864188f, -0.442863f},
	{-0.238856f, 0.864188f, -0.442863f}, {-0.809017f, -0.309017f, -0.500000f},
	{0.809017f, -0.309017f, -0.500000f}, {0.809017f, 0.309017f, -0.500000f},
	{-0.809017f, 0.309017f, -0.500000f}, {0.000000f, -0.850651f, -0.525731f},
	{0.850651f, 0.000000f, -0.525731f}, {0.000000f, 0.850651f, -0.525731f},
	{-0.850651f, 0.000000f, -0.525731f}, {-0.425325f, -0.688191f, -0.587785f},
	{0.425325f, -0.688191f, -0.587785f}, {0.425325f, 0.688191f, -0.587785f},
	{-0.425325f, 0.688191f, -0.587785f}, {-0.147621f, -0.716567f, -0.681718f},
	{0.147621f, -0.716567f, -0.681718f}, {0.147621f, 0.716567f, -0.681718f},
	{-0.147621f, 0.716567f, -0.681718f}, {-0.587785f, -0.425325f, -0.688191f},
	{0.587785f, -0.425325f, -0.688191f}, {0.587785f, 0.425325f, -0.688191f},
	{-0.587785f, 0.425325f, -0.688191f}, {-0.681718f, -0.147621f, -0.716567f},
	{0.681718f, -0.147621f, -0.716567f}, {0.681718f, 0.147621f, -0.716567f},
	{-0.681718f, 0.147621f, -0.716567f}, {-0.309017f, -0.500000f, -0.809017f},
	{0.309017f, -0.500000f, -0.809017f}, {0.309017f, 0.500000f, -0.809017f},
	{-0.309017f, 0.500000f, -0.809017f}, {0.000000f, -0.525731f, -0.850651f},
	{0.525731f, 0.000000f, -0.850651f}, {0.000000f, 0.525731f, -0.850651f},
	{-0.525731f, 0.000000f, -0.850651f}, {-0.442863f, -0.238856f, -0.864188f},
	{0.442863f, -0.238856f, -0.864188f}, {0.442863f, 0.238856f, -0.864188f},
	{-0.442863f, 0.238856f, -0.864188f}, {-0.162460f, -0.262866f, -0.951057f},
	{0.162460f, -0.262866f, -0.951057f}, {0.162460f, 0.262866f, -0.951057f},
	{-0.162460f, 0.262866f, -0.951057f}, {0.295242f, 0.000000f, -0.955423f},
	{-0.295242f, 0.000000f, -0.955423f}, {-0.688191f, -0.587785f, -0.425325f},
};

// [SECTION] VECTORS -----------------------------------------------------------

vec_t VectorLength(const vec3_t v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// Skips the square root, so compare it with a squared limit: a vector of length 5 gives 25.
vec_t VectorLengthSquared(const vec3_t v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

vec_t Distance(const vec3_t p1, const vec3_t p2)
{
	vec3_t v;
	VectorSubtract(p2, p1, v);
	return VectorLength(v);
}

vec_t DistanceSquared(const vec3_t p1, const vec3_t p2)
{
	vec3_t v;
	VectorSubtract(p2, p1, v);
	return VectorLengthSquared(v);
}

// Right-handed, so x cross y gives z, and swapping the inputs flips the sign. cross must not be
// the same array as v1 or v2, because the later components still read inputs that would already be
// overwritten.
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross)
{
	cross[0] = v1[1] * v2[2] - v1[2] * v2[1];
	cross[1] = v1[2] * v2[0] - v1[0] * v2[2];
	cross[2] = v1[0] * v2[1] - v1[1] * v2[0];
}

void VectorInverse(vec3_t v)
{
	v[0] = -v[0];
	v[1] = -v[1];
	v[2] = -v[2];
}

// These six forward to the operations named without the underscore, so a change there shows up
// under both spellings.
void _VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc) { VectorMA(veca, scale, vecb, vecc); }
vec_t _DotProduct(const vec3_t v1, const vec3_t v2) { return DotProduct(v1, v2); }
void _VectorSubtract(const vec3_t veca, const vec3_t vecb, vec3_t out) { VectorSubtract(veca, vecb, out); }
void _VectorAdd(const vec3_t veca, const vec3_t vecb, vec3_t out) { VectorAdd(veca, vecb, out); }
void _VectorCopy(const vec3_t in, vec3_t out) { VectorCopy(in, out); }
void _VectorScale(const vec3_t in, vec_t scale, vec3_t out) { VectorScale(in, scale, out); }

void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out)
{
	out[0] = in[0] * scale;
	out[1] = in[1] * scale;
	out[2] = in[2] * scale;
	out[3] = in[3] * scale;
}

// Scales v in place and returns its former length: (3, 4, 0) becomes (0.6, 0.8, 0) and 5 is
// returned. A zero-length vector is left as it was and 0 is returned, which PlaneFromPoints uses
// to detect points that span no plane.
vec_t VectorNormalize(vec3_t v)
{
	float length = VectorLength(v);
	if (length) {
		float ilength = 1 / length;
		v[0] *= ilength;
		v[1] *= ilength;
		v[2] *= ilength;
	}
	return length;
}

// Unlike VectorNormalize this leaves v alone, and a zero length writes zeros to out so that it is
// never left unset. Passing the same array twice works, since each component is read before it is
// written.
vec_t VectorNormalize2(const vec3_t v, vec3_t out)
{
	float length = VectorLength(v);
	if (length) {
		float ilength = 1 / length;
		out[0] = v[0] * ilength;
		out[1] = v[1] * ilength;
		out[2] = v[2] * ilength;
	} else {
		VectorClear(out);
	}
	return length;
}

// Removes from p its part along normal, which leaves the nearest point on the plane through the
// origin. The normal is expected to have unit length. Everything needed from normal is held in d
// and n before dst is written.
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal)
{
	float inv_denom = 1.0F / DotProduct(normal, normal);
	float d = DotProduct(normal, p) * inv_denom;
	vec3_t n;
	n[0] = normal[0] * inv_denom;
	n[1] = normal[1] * inv_denom;
	n[2] = normal[2] * inv_denom;
	dst[0] = p[0] - d * n[0];
	dst[1] = p[1] - d * n[1];
	dst[2] = p[2] - d * n[2];
}

// The axis whose component is smallest in size (first wins ties; none below
// 1 keeps x), projected onto the plane of src.
void PerpendicularVector(vec3_t dst, const vec3_t src)
{
	// The axis with the smallest component is the one furthest from parallel to src, so its
	// projection cannot shrink to nothing. For src (1, 0, 0) the loop stops at y, because z only
	// ties with it, and the result is (0, 1, 0).
	int pos = 0;
	float minelem = 1.0F;
	for (int i = 0; i < 3; i++) {
		if (std::fabs(src[i]) < minelem) {
			pos = i;
			minelem = std::fabs(src[i]);
		}
	}
	vec3_t tempvec = {0, 0, 0};
	tempvec[pos] = 1.0F;
	ProjectPointOnPlane(dst, tempvec, src);
	VectorNormalize(dst);
}

// Completes a basis around a unit forward vector. For forward (1, 0, 0) it gives right (0, -1, 0)
// and up (0, 0, 1). right needs its own storage, since forward is read again after right has been
// written.
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up)
{
	// Any vector not parallel to forward will do; this rotation of it is one.
	right[1] = -forward[0];
	right[2] = forward[1];
	right[0] = forward[2];
	// Subtracting the part of right that lies along forward makes the two perpendicular. d is the
	// length of that part only if forward has unit length.
	float d = DotProduct(right, forward);
	VectorMA(right, -d, forward, right);
	VectorNormalize(right);
	CrossProduct(right, forward, up);
}

// Each output component is the dot product of in with one row of the matrix, so with an axis
// matrix this expresses a world vector in that axis frame. out must be separate from in, which is
// read in full for each row.
void VectorRotate(const vec3_t in, const AxisMatrix matrix, vec3_t out)
{
	out[0] = DotProduct(in, matrix[0]);
	out[1] = DotProduct(in, matrix[1]);
	out[2] = DotProduct(in, matrix[2]);
}

// Turns point about the unit vector dir, counter-clockwise when dir points at the viewer: (1, 0,
// 0) turned 90 degrees about (0, 0, 1) becomes (0, 1, 0). dst and point must be different arrays,
// because the last loop reads all of point for each component it writes.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees)
{
	float m[3][3], im[3][3], zrot[3][3], tmpmat[3][3], rot[3][3];
	vec3_t vr, vup, vf;

	vf[0] = dir[0];
	vf[1] = dir[1];
	vf[2] = dir[2];
	PerpendicularVector(vr, dir);
	CrossProduct(vr, vf, vup);

	// The columns of m are the basis vectors, with dir last, so m takes coordinates in that basis
	// to world space. The basis is orthonormal, so the transpose im is its inverse and no general
	// inversion is needed.
	for (int i = 0; i < 3; i++) {
		m[i][0] = vr[i];
		m[i][1] = vup[i];
		m[i][2] = vf[i];
	}
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			im[i][j] = m[j][i];

	// A turn in the plane of the first two basis vectors; the 1 at [2][2] keeps the part along dir
	// unchanged. The sine signs go with vup being vr cross vf, so changing that cross product's
	// order would reverse the rotation.
	std::memset(zrot, 0, sizeof(zrot));
	float rad = DEG2RAD(degrees);
	zrot[0][0] = zrot[1][1] = std::cos(rad);
	zrot[0][1] = std::sin(rad);
	zrot[1][0] = -std::sin(rad);
	zrot[2][2] = 1.0F;

	// Read from right to left: im moves the point into the basis, zrot turns it, and m moves it
	// back.
	MatrixMultiply(m, zrot, tmpmat);
	MatrixMultiply(tmpmat, im, rot);
	for (int i = 0; i < 3; i++)
		dst[i] = rot[i][0] * point[0] + rot[i][1] * point[1] + rot[i][2] * point[2];
}

// axis[0] is the input and must already be a unit vector; the other two rows are built from it.
// With axis[0] as (1, 0, 0) and yaw 0 the result is the identity.
void RotateAroundDirection(AxisMatrix axis, float yaw)
{
	PerpendicularVector(axis[1], axis[0]);
	if (yaw) {
		// The copy is required because RotatePointAroundVector cannot write its result over the
		// point it is reading.
		vec3_t temp;
		VectorCopy(axis[1], temp);
		RotatePointAroundVector(axis[1], axis[0], temp, yaw);
	}
	CrossProduct(axis[0], axis[1], axis[2]);
}

// [SECTION] PLANES AND BOUNDS -------------------------------------------------

void SetPlaneSignbits(ClipPlane *out)
{
	int bits = 0;
	for (int j = 0; j < 3; j++)
		if (out->normal[j] < 0)
			bits |= 1 << j;
	out->signbits = byte(bits);
}

// Returns 1 when the box is in front of the plane, 2 when it is behind and 3 when the plane
// crosses it.
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const ClipPlane *p)
{
	// Types 0 to 2 name the axis of a plane whose normal points along it in the positive
	// direction, so one coordinate of the box decides. The unsigned cast sends negative types to
	// the general case below.
	if (unsigned(p->type) < 3) {
		if (p->dist <= emins[p->type])
			return 1;
		if (p->dist >= emaxs[p->type])
			return 2;
		return 3;
	}
	float dist[2] = {0, 0};
	// dist[0] collects the largest projection of the box on the normal and dist[1] the smallest.
	// For a normal of (0.6, -0.8, 0) and a box from 0 to 10 on each axis, signbits is 2 and the
	// sums are 6 and -8, so a plane at distance 2 returns 3. With signbits of 8 or more both sums
	// stay 0, which keeps the shifts within the three axes.
	if (p->signbits < 8) {
		for (int i = 0; i < 3; i++) {
			int b = (p->signbits >> i) & 1;
			dist[b] += p->normal[i] * emaxs[i];
			dist[!b] += p->normal[i] * emins[i];
		}
	}
	int sides = 0;
	if (dist[0] >= p->dist)
		sides = 1;
	if (dist[1] < p->dist)
		sides |= 2;
	return sides;
}

// Leaves the box inside out, so that the first AddPointToBounds sets both ends. Coordinates are
// expected to stay within 99999 of the origin.
void ClearBounds(vec3_t mins, vec3_t maxs)
{
	mins[0] = mins[1] = mins[2] = 99999;
	maxs[0] = maxs[1] = maxs[2] = -99999;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs)
{
	for (int i = 0; i < 3; i++) {
		// The two tests are independent on purpose: the first point after ClearBounds has to
		// become both the minimum and the maximum, which an else would prevent.
		if (v[i] < mins[i])
			mins[i] = v[i];
		if (v[i] > maxs[i])
			maxs[i] = v[i];
	}
}

// The boxes are apart if any single axis separates them. Boxes that only touch count as
// intersecting.
bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2)
{
	for (int i = 0; i < 3; i++)
		if (maxs[i] < mins2[i] || mins[i] > maxs2[i])
			return false;
	return true;
}

// Tests the cube around the sphere, so the answer can be true for a sphere that passes close to a
// corner of the box without reaching it.
bool BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius)
{
	for (int i = 0; i < 3; i++)
		if (origin[i] - radius > maxs[i] || origin[i] + radius < mins[i])
			return false;
	return true;
}

bool BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin)
{
	for (int i = 0; i < 3; i++)
		if (origin[i] > maxs[i] || origin[i] < mins[i])
			return false;
	return true;
}

// Gives the radius of a sphere about the origin, not about the box centre, that encloses the box.
// For mins (-3, -4, 0) and maxs (1, 2, 12) the farthest corner measures (3, 4, 12), giving 13.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs)
{
	vec3_t corner;
	for (int i = 0; i < 3; i++) {
		float a = std::fabs(mins[i]);
		float b = std::fabs(maxs[i]);
		corner[i] = a > b ? a : b;
	}
	return VectorLength(corner);
}

// The normal is (c - a) cross (b - a), so the winding of the points picks the side it faces:
// (0,0,0), (1,0,0), (0,1,0) gives (0, 0, -1). If the points coincide or lie on one line the result
// is false and plane[3] is not written.
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c)
{
	vec3_t d1, d2;
	VectorSubtract(b, a, d1);
	VectorSubtract(c, a, d2);
	CrossProduct(d2, d1, plane);
	if (VectorNormalize(plane) == 0)
		return false;
	// Any of the three points would give the distance, but only after the normal has been
	// normalised.
	plane[3] = DotProduct(a, plane);
	return true;
}

// [SECTION] MATRICES AND ANGLES -----------------------------------------------

void AxisClear(AxisMatrix axis)
{
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			axis[i][j] = i == j ? 1.0F : 0.0F;
}

void AxisCopy(const AxisMatrix in, AxisMatrix out)
{
	VectorCopy(in[0], out[0]);
	VectorCopy(in[1], out[1]);
	VectorCopy(in[2], out[2]);
}

// Row-by-column product in1 * in2. out must not share storage with either input, since whole rows
// and columns are still read after the first elements are written.
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3])
{
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
}

// Any of the three outputs may be null and is then skipped. All-zero angles give forward (1, 0,
// 0), right (0, -1, 0) and up (0, 0, 1). Positive pitch looks down, hence the minus sign on
// forward[2].
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up)
{
	const float toRad = float(M_PI * 2 / 360);
	float angle = angles[YAW] * toRad;
	float sy = std::sin(angle), cy = std::cos(angle);
	angle = angles[PITCH] * toRad;
	float sp = std::sin(angle), cp = std::cos(angle);
	angle = angles[ROLL] * toRad;
	float sr = std::sin(angle), cr = std::cos(angle);

	if (forward) {
		forward[0] = cp * cy;
		forward[1] = cp * sy;
		forward[2] = -sp;
	}
	if (right) {
		right[0] = -1 * sr * sp * cy + -1 * cr * -sy;
		right[1] = -1 * sr * sp * sy + -1 * cr * cy;
		right[2] = -1 * sr * cp;
	}
	if (up) {
		up[0] = cr * sp * cy + -sr * -sy;
		up[1] = cr * sp * sy + -sr * cy;
		up[2] = cr * cp;
	}
}

// The middle row of an axis points left, so the right vector is negated. This makes the rows a
// right-handed set, and zero angles give the identity.
void AnglesToAxis(const vec3_t angles, AxisMatrix axis)
{
	vec3_t right;
	AngleVectors(angles, axis[0], right, axis[2]);
	VectorSubtract(vec3_origin, right, axis[1]);
}

// Finds the pitch and yaw that aim along value1, which needs no particular length; roll cannot be
// known from a direction and is set to 0.
void vectoangles(const vec3_t value1, vec3_t angles)
{
	float yaw, pitch;
	// With no horizontal part the yaw is undefined and is set to 0. Straight up ends as pitch -90,
	// while straight down and the zero vector both end as -270, the same direction as 90.
	if (value1[1] == 0 && value1[0] == 0) {
		yaw = 0;
		pitch = value1[2] > 0 ? 90 : 270;
	} else {
		if (value1[0])
			yaw = float(std::atan2(value1[1], value1[0]) * 180 / M_PI);
		else if (value1[1] > 0)
			yaw = 90;
		else
			yaw = 270;
		if (yaw < 0)
			yaw += 360;
		float forward = std::sqrt(value1[0] * value1[0] + value1[1] * value1[1]);
		pitch = float(std::atan2(value1[2], forward) * 180 / M_PI);
		if (pitch < 0)
			pitch += 360;
	}
	// The sign is flipped because AngleVectors treats positive pitch as down. The stored pitch is
	// therefore zero or negative: (1, 0, -1) gives -315, equivalent to 45 degrees down.
	angles[PITCH] = -pitch;
	angles[YAW] = yaw;
	angles[ROLL] = 0;
}

// The angle on the 65536-step grid, wrapped into [0, 360). The step count is
// taken modulo 2^16 through a 64-bit integer so that huge angles wrap the
// same way small ones do instead of overflowing the conversion; non-finite
// angles give 0.
float AngleMod(float a)
{
	float steps = a * (65536 / 360.0F);
	// Written as a negated less-than so that NaN takes this branch too. The limit lies just under
	// 2^63, the end of the range of int64_t.
	if (!(std::fabs(steps) < 9.0e18F))
		return 0;
	int64_t whole = int64_t(steps);
	// Masking also wraps negative counts upwards: -90 degrees is -16384 steps, which becomes 49152
	// and so 270.
	return (360.0F / 65536) * float(whole & 65535);
}

float AngleNormalize360(float angle) { return AngleMod(angle); }

float AngleNormalize180(float angle)
{
	angle = AngleNormalize360(angle);
	// Exactly 180 stays positive, while 270 becomes -90.
	if (angle > 180.0F)
		angle -= 360.0F;
	return angle;
}

// The result is cut to the 65536-step grid, so 10 against 350 gives about 20.0006, where
// AngleSubtract gives 20.
float AngleDelta(float angle1, float angle2) { return AngleNormalize180(angle1 - angle2); }

// a1 - a2 brought into [-180, 180]. Differences far outside that range are
// first reduced with fmod: stepping by 360 would never end once 360 is below
// the float's precision. A non-finite difference gives 0, as in AngleMod:
// an infinite one would step for ever.
float AngleSubtract(float a1, float a2)
{
	float a = a1 - a2;
	if (!std::isfinite(a))
		return 0;
	// Below this limit the loops need at most ten steps. fmod keeps the sign, so both loops are
	// still needed afterwards.
	if (std::fabs(a) > 3600.0F)
		a = std::fmod(a, 360.0F);
	while (a > 180)
		a -= 360;
	while (a < -180)
		a += 360;
	return a;
}

void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3)
{
	v3[0] = AngleSubtract(v1[0], v2[0]);
	v3[1] = AngleSubtract(v1[1], v2[1]);
	v3[2] = AngleSubtract(v1[2], v2[2]);
}

// Interpolates the short way round: from 350 to 10 at 0.5, to becomes 370 and the result is 360,
// which is not wrapped back. Only one turn is added or removed, so the inputs should be less than
// 540 degrees apart.
float LerpAngle(float from, float to, float frac)
{
	if (to - from > 180)
		to -= 360;
	if (to - from < -180)
		to += 360;
	return from + frac * (to - from);
}

// [SECTION] SCALARS, RANDOM NUMBERS, COLOURS, DIRECTIONS ----------------------

int Dr_rand(int *seed)
{
	// The arithmetic is unsigned because the product regularly overflows, which wraps for unsigned
	// types but is undefined for signed ones. A seed of 1 becomes 69070.
	uint32_t s = uint32_t(*seed) * 69069U + 1U;
	*seed = int(s);
	return int(s);
}

// Uses the low 16 bits, giving multiples of 1/65536 from 0 up to but not including 1. Dr_crandom
// stretches this to -1 up to but not including 1; each call advances the seed once.
float Dr_random(int *seed) { return float(Dr_rand(seed) & 0xffff) / 65536.0F; }
float Dr_crandom(int *seed) { return 2.0F * (Dr_random(seed) - 0.5F); }

// Rounds down, so 1000 gives 9; both 0 and 1 give 0. Shifting an unsigned copy guarantees the loop
// ends for negative values, which give 31.
int Dr_log2(int val)
{
	unsigned v = unsigned(val);
	int answer = 0;
	while (v >>= 1)
		answer++;
	return answer;
}

bool Dr_isnan(float x)
{
	uint32_t bits;
	std::memcpy(&bits, &x, 4);
	// With the sign bit masked off, infinity is exactly 0x7f800000 and each NaN pattern is larger,
	// so the test needs no float comparison.
	return (bits & 0x7fffffffU) > 0x7f800000U;
}

float Dr_acos(float c)
{
	float angle = std::acos(c);
	if (angle > float(M_PI) || angle < float(-M_PI))
		return float(M_PI);
	return angle;
}

// Saturates where a plain cast would wrap: 200 becomes 127 instead of -56.
signed char ClampChar(int i)
{
	if (i < -128)
		return -128;
	if (i > 127)
		return 127;
	return (signed char)i;
}

signed short ClampShort(int i)
{
	if (i < -32768)
		return -32768;
	if (i > 32767)
		return 32767;
	return (signed short)i;
}

// One colour channel scaled to 0..255 by truncation and kept to 8 bits;
// out-of-range and non-finite inputs go through a wide integer first.
static byte ColorChannel(float v)
{
	float scaled = v * 255;
	if (!(std::fabs(scaled) < 9.0e18F))
		return 0;
	// Out-of-range values wrap and are not clamped: 1.0 gives 255, but 2.0 scales to 510 and gives
	// 254.
	return byte(int64_t(scaled) & 0xff);
}

unsigned ColorBytes3(float r, float g, float b) { return ColorBytes4(r, g, b, 0); }

unsigned ColorBytes4(float r, float g, float b, float a)
{
	// The bytes lie in memory as red, green, blue, alpha on every platform, so the numeric value
	// of the word depends on byte order.
	byte bytes[4] = {ColorChannel(r), ColorChannel(g), ColorChannel(b), ColorChannel(a)};
	unsigned word;
	std::memcpy(&word, bytes, 4);
	return word;
}

// Divides by the largest component, which keeps the hue, and returns that component so the caller
// can recover the brightness: (2, 1, 0.5) becomes (1, 0.5, 0.25) and returns 2. A largest
// component of 0 clears out and avoids the division.
float NormalizeColor(const vec3_t in, vec3_t out)
{
	float max = in[0];
	if (in[1] > max)
		max = in[1];
	if (in[2] > max)
		max = in[2];
	if (!max) {
		VectorClear(out);
	} else {
		out[0] = in[0] / max;
		out[1] = in[1] / max;
		out[2] = in[2] / max;
	}
	return max;
}

// Returns the index of the table vector at the smallest angle to dir. Length does not affect the
// choice: (0, 0, 5) gives 5, the entry (0, 0, 1). Null and zero vectors give 0. The index only has
// meaning through the order of bytedirs, so reordering the table changes what stored values decode
// to.
int DirToByte(const vec3_t dir)
{
	if (!dir)
		return 0;
	float bestd = 0;
	int best = 0;
	for (int i = 0; i < NUMVERTEXNORMALS; i++) {
		float d = DotProduct(dir, bytedirs[i]);
		// The strict comparison lets the lowest index win a tie.
		if (d > bestd) {
			bestd = d;
			best = i;
		}
	}
	return best;
}

void ByteToDir(int b, vec3_t dir)
{
	// The unsigned cast turns negative values into huge ones, so one comparison covers both ends
	// of the table. A rejected index yields the zero vector, which is not a unit direction.
	if (unsigned(b) >= unsigned(NUMVERTEXNORMALS)) {
		VectorClear(dir);
		return;
	}
	VectorCopy(bytedirs[b], dir);
}
