// 4D value noise: random values at the integer lattice, blended linearly
// between the sixteen corners around a point. The lattice comes from the C
// library's random sequence at every renderer start.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdlib>

constexpr int NOISE_SIZE = 256;
constexpr int NOISE_MASK = NOISE_SIZE - 1;

static float s_noise_table[NOISE_SIZE];
static int s_noise_perm[NOISE_SIZE];

void R_NoiseInit()
{
	for (int i = 0; i < NOISE_SIZE; i++) {
		s_noise_table[i] = float(double(rand()) * (1.0 / 2147483647.0) * 2.0 - 1.0);
		s_noise_perm[i] = int(double(rand()) * (255.0 / 2147483647.0)) & NOISE_MASK;
	}
}

static float NoiseValue(int x, int y, int z, int t)
{
	int p = s_noise_perm[t & NOISE_MASK];
	p = s_noise_perm[(z + p) & NOISE_MASK];
	p = s_noise_perm[(y + p) & NOISE_MASK];
	p = s_noise_perm[(x + p) & NOISE_MASK];
	return s_noise_table[p];
}

static float Lerp(float a, float b, float f) { return a * (1 - f) + b * f; }

float R_NoiseGet4f(float x, float y, float z, float t)
{
	// a point too far out for an int lands on the lattice's wrap instead
	// of an undefined conversion
	auto split = [](float v, float *frac) {
		float whole = floorf(v);
		*frac = v - whole;
		if (!(whole > -1e9f && whole < 1e9f)) {
			*frac = 0;
			return 0;
		}
		return int(int64_t(whole) & NOISE_MASK);
	};
	float fx, fy, fz, ft;
	int ix = split(x, &fx), iy = split(y, &fy), iz = split(z, &fz), it = split(t, &ft);
	float value[2];
	for (int i = 0; i < 2; i++) {
		int d = it + i;
		float front = Lerp(Lerp(NoiseValue(ix, iy, iz, d), NoiseValue(ix + 1, iy, iz, d), fx),
			Lerp(NoiseValue(ix, iy + 1, iz, d), NoiseValue(ix + 1, iy + 1, iz, d), fx), fy);
		float back = Lerp(Lerp(NoiseValue(ix, iy, iz + 1, d), NoiseValue(ix + 1, iy, iz + 1, d), fx),
			Lerp(NoiseValue(ix, iy + 1, iz + 1, d), NoiseValue(ix + 1, iy + 1, iz + 1, d), fx), fy);
		value[i] = Lerp(front, back, fz);
	}
	return Lerp(value[0], value[1], ft);
}
