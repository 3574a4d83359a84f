// Movement physics and prediction: the navigation's own copy of the player
// movement, run frame by frame through the area tree so that reachability
// passes can prove a jump or a fall and the movement code can look ahead;
// and the small physics helpers around it (ground, water and ladder tests,
// the speed a jump needs, the lift of a weapon jump, a jump's run-up).
//
// Nothing here allocates or keeps state between calls except the settings,
// which are read from library variables at each map load.
#include "botlib/be_aas.h"

#include <cmath>
#include <cstring>

// Loads the physics settings and uses them to predict how a player box would move. The public
// prediction calls feed AAS_ClientMovementPrediction, which in each frame applies gravity,
// friction and the command, traces the movement while sliding along planes or stepping up, and
// then looks for liquids, ground and gaps; a stop is recorded by AAS_FillStop. Helpers such as
// AAS_ApplyFriction, AAS_Accelerate and AAS_OnGround do the single steps. AAS_InitSettings must
// run before any of the physics, since the helpers read aassettings directly.
AasSettings aassettings;

namespace {

// The text value is the library variable's default and also the fallback for a refused divisor.
// The member pointer lets one loop fill all the settings.
struct SettingDef {
	const char *name;
	const char *value;
	float AasSettings::*field;
	bool divisor;  // divided by: only positive finite values are taken
};

const SettingDef kSettings[] = {
	{"phys_friction", "6", &AasSettings::phys_friction, false},
	{"phys_stopspeed", "100", &AasSettings::phys_stopspeed, false},
	{"phys_gravity", "800", &AasSettings::phys_gravity, true},
	{"phys_waterfriction", "1", &AasSettings::phys_waterfriction, false},
	{"phys_watergravity", "400", &AasSettings::phys_watergravity, false},
	{"phys_maxvelocity", "320", &AasSettings::phys_maxvelocity, true},
	{"phys_maxwalkvelocity", "320", &AasSettings::phys_maxwalkvelocity, true},
	{"phys_maxcrouchvelocity", "100", &AasSettings::phys_maxcrouchvelocity, false},
	{"phys_maxswimvelocity", "150", &AasSettings::phys_maxswimvelocity, false},
	{"phys_walkaccelerate", "10", &AasSettings::phys_walkaccelerate, false},
	{"phys_airaccelerate", "1", &AasSettings::phys_airaccelerate, false},
	{"phys_swimaccelerate", "4", &AasSettings::phys_swimaccelerate, false},
	{"phys_maxstep", "19", &AasSettings::phys_maxstep, false},
	{"phys_maxsteepness", "0.7", &AasSettings::phys_maxsteepness, false},
	{"phys_maxwaterjump", "18", &AasSettings::phys_maxwaterjump, false},
	{"phys_maxbarrier", "33", &AasSettings::phys_maxbarrier, false},
	{"phys_jumpvel", "270", &AasSettings::phys_jumpvel, false},
	{"phys_falldelta5", "40", &AasSettings::phys_falldelta5, false},
	{"phys_falldelta10", "60", &AasSettings::phys_falldelta10, false},
	{"rs_waterjump", "400", &AasSettings::rs_waterjump, false},
	{"rs_teleport", "50", &AasSettings::rs_teleport, false},
	{"rs_barrierjump", "100", &AasSettings::rs_barrierjump, false},
	{"rs_startcrouch", "300", &AasSettings::rs_startcrouch, false},
	{"rs_startgrapple", "500", &AasSettings::rs_startgrapple, false},
	{"rs_startwalkoffledge", "70", &AasSettings::rs_startwalkoffledge, false},
	{"rs_startjump", "300", &AasSettings::rs_startjump, false},
	{"rs_rocketjump", "500", &AasSettings::rs_rocketjump, false},
	{"rs_bfgjump", "500", &AasSettings::rs_bfgjump, false},
	{"rs_jumppad", "250", &AasSettings::rs_jumppad, false},
	{"rs_aircontrolledjumppad", "300", &AasSettings::rs_aircontrolledjumppad, false},
	{"rs_funcbob", "300", &AasSettings::rs_funcbob, false},
	{"rs_startelevator", "50", &AasSettings::rs_startelevator, false},
	{"rs_falldamage5", "300", &AasSettings::rs_falldamage5, false},
	{"rs_falldamage10", "500", &AasSettings::rs_falldamage10, false},
	{"rs_maxfallheight", "0", &AasSettings::rs_maxfallheight, false},
	{"rs_maxjumpfallheight", "450", &AasSettings::rs_maxjumpfallheight, false},
};
// A row added or removed needs this number changed along with it.
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == 36);

const vec3_t kZero = {0, 0, 0};

// The prediction's result for a stop.
void AAS_FillStop(PredictedMovement *move, const vec3_t endpos, int endarea, const vec3_t displacement,
	float frametime, const AasTraceResult *trace, int presencetype, int stopevent, int frame)
{
	// Inside the prediction, velocity is kept as movement per frame, so it is divided by the frame
	// time here: 32 units in 0.1 seconds is reported as 320. Frames count from 0, so a stop in the
	// first one has time 0.
	VectorCopy(endpos, move->endpos);
	move->endarea = endarea;
	VectorScale(displacement, 1 / frametime, move->velocity);
	if (trace)
		move->trace = *trace;
	else
		move->trace = AasTraceResult{};
	move->presencetype = presencetype;
	move->stopevent = stopevent;
	move->endcontents = 0;
	move->time = float(frame) * frametime;
	move->frames = frame;
}

// Removes from `v` its part along `normal`, a component at a time, each
// product taken with the components already replaced.
void AAS_SlideAlong(vec3_t v, const vec3_t normal)
{
	// The order of the components is part of the result. With v (10, 0, -10) and normal (0.6, 0,
	// 0.8), x becomes 11.2 from a product of -2, and z then uses -1.28 and ends at -8.976. For a
	// normal along one axis, the part along it is simply removed.
	for (int i = 0; i < 3; i++)
		v[i] -= DotProduct(v, normal) * normal[i];
}

} // namespace

void AAS_InitSettings()
{
	for (const SettingDef &s : kSettings) {
		float value = LibVarValue(s.name, s.value);
		// The comparison is false for NaN and the finite test catches infinity, so neither can
		// reach a division. Other settings are taken as given.
		if (s.divisor && !(std::isfinite(value) && value > 0)) {
			// the jump helpers and the reachability passes divide by it
			botimport.Print(BotPrintWarning, "%s must be above 0, using %s\n", s.name, s.value);
			value = LibVarStringValue(s.value);
		}
		aassettings.*s.field = value;
	}
}

// [SECTION] SMALL PHYSICS -------------------------------------------------------

int AAS_Swimming(const vec3_t origin)
{
	vec3_t testorg;
	VectorCopy(origin, testorg);
	testorg[2] -= 2;
	return (AAS_PointContents(testorg) & BOTCONTENTS_LIQUID) ? 1 : 0;
}

int AAS_OnGround(const vec3_t origin, int presencetype, int passent)
{
	vec3_t end;
	VectorCopy(origin, end);
	end[2] -= 10;
	AasTraceResult trace = AAS_TraceClientBBox(origin, end, presencetype, passent);
	if (trace.startsolid || trace.fraction >= 1.0f)
		return 0;
	if (origin[2] - trace.endpos[2] > 10)
		return 0;
	// With the default of 0.7, slopes steeper than about 45 degrees are not ground. A normal
	// exactly at the limit counts as ground here, while the prediction's own slope tests want more
	// than the limit.
	const AasPlane *plane = AAS_PlaneFromNum(trace.planenum);
	if (!plane || plane->normal[2] < aassettings.phys_maxsteepness)
		return 0;
	return 1;
}

int AAS_AgainstLadder(const vec3_t origin)
{
	int areanum = AAS_PointAreaNum(origin);
	if (!areanum) {
		vec3_t org;
		VectorCopy(origin, org);
		// The steps add up, so the points tried lie at (1, 0), (1, 1), (-1, 1) and (-1, -1) from
		// the origin. They only serve to find an area; the distance tests below use the origin
		// itself.
		const int axis[4] = {0, 1, 0, 1};
		const float step[4] = {1, 1, -2, -2};
		for (int i = 0; i < 4 && !areanum; i++) {
			org[axis[i]] += step[i];
			areanum = AAS_PointAreaNum(org);
		}
		if (!areanum)
			return 0;
	}
	if (!(aasworld.areasettings[areanum].areaflags & AREA_LADDER))
		return 0;
	if (!(aasworld.areasettings[areanum].presencetype & PRESENCE_NORMAL))
		return 0;
	const AasArea &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		int facenum = aasworld.faceindex[area.firstface + i];
		// A negative index entry means the face is seen from its back, so the low bit of the plane
		// number is flipped to get the reversed plane.
		int side = facenum < 0;
		const AasFace *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		if (!(face->faceflags & FACE_LADDER))
			continue;
		const AasPlane *plane = &aasworld.planes[face->planenum ^ side];
		float dist = DotProduct(origin, plane->normal) - plane->dist;
		// closer than 3 units, the distance truncated toward zero
		int whole = int(dist);
		// A distance of 2.9 truncates to 2 and passes, 3.0 does not, and -2.9 passes as well.
		if (whole < -2 || whole > 2)
			continue;
		if (AAS_PointInsideFace(face - aasworld.faces, origin, 0.1f))
			return 1;
	}
	return 0;
}

// Moves origin in place and leaves it alone when the trace starts in solid. A return of 1 does not
// prove that a floor was found, because the trace's fraction is not looked at.
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs)
{
	vec3_t end;
	VectorCopy(origin, end);
	end[2] -= 100;
	BotTraceResult trace = AAS_Trace(origin, mins, maxs, end, 0, BOTCONTENTS_SOLID);
	if (trace.startsolid)
		return 0;
	VectorCopy(trace.endpos, origin);
	return 1;
}

void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime)
{
	float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
	if (speed == 0)
		return;
	// Below stopspeed the loss is computed as if moving at stopspeed, so slow movement ends
	// instead of fading. With friction 6, stopspeed 100 and 0.1 seconds, speed 50 loses 60 and
	// stops, while 320 loses 192 and keeps 128.
	float control = speed < stopspeed ? stopspeed : speed;
	float newspeed = speed - frametime * control * friction;
	if (newspeed < 0)
		newspeed = 0;
	newspeed /= speed;
	vel[0] *= newspeed;
	vel[1] *= newspeed;
}

void AAS_Accelerate(vec3_t velocity, float frametime, const vec3_t wishdir, float wishspeed, float accel)
{
	float addspeed = wishspeed - DotProduct(velocity, wishdir);
	if (addspeed <= 0)
		return;
	// Only the speed along wishdir is limited. With accel 10, wishspeed 320 and 0.1 seconds the
	// gain could be 320, but a body already doing 300 that way gets just the missing 20.
	float accelspeed = accel * frametime * wishspeed;
	if (accelspeed > addspeed)
		accelspeed = addspeed;
	for (int i = 0; i < 3; i++)
		velocity[i] += accelspeed * wishdir[i];
}

int AAS_HorizontalVelocityForJump(float zvel, const vec3_t start, const vec3_t end, float *velocity)
{
	float gravity = aassettings.phys_gravity;
	float maxvel = aassettings.phys_maxvelocity;
	// The time to rise is added to the time to fall from the top of the jump to the end height.
	// With zvel 270 and gravity 800 on level ground both are 0.3375 seconds, so a gap of 216 units
	// needs about 320. If the end lies above the top, height is negative and the jump fails.
	float t = zvel / gravity;
	float height = 0.5f * gravity * t * t + start[2] - end[2];
	if (height < 0) {
		*velocity = maxvel;
		return 0;
	}
	t += std::sqrt(height / (0.5f * gravity));
	if (t == 0) {
		*velocity = maxvel;
		return 0;
	}
	float dx = end[0] - start[0], dy = end[1] - start[1];
	float dist = std::sqrt(dx * dx + dy * dy);
	*velocity = dist / t;
	if (*velocity > maxvel) {
		*velocity = maxvel;
		return 0;
	}
	return 1;
}

float AAS_WeaponJumpZVelocity(const vec3_t origin, float radiusdamage)
{
	const vec3_t viewangles = {90, 0, 0};
	vec3_t forward, right;
	AngleVectors(viewangles, forward, right, nullptr);
	vec3_t start;
	VectorCopy(origin, start);
	start[2] += 8;
	start[0] += 8 * forward[0] + 8 * right[0];
	start[1] += 8 * forward[1] + 8 * right[1];
	start[2] += -8 + 8 * forward[2] + 8 * right[2];
	vec3_t end;
	VectorMA(start, 500, forward, end);
	BotTraceResult trace = AAS_Trace(start, kZero, kZero, end, 1, BOTCONTENTS_SOLID);
	vec3_t v, dir;
	VectorCopy(origin, v);
	v[2] += 4;
	VectorSubtract(trace.endpos, v, v);
	float dist = VectorLength(v);
	VectorSubtract(origin, trace.endpos, dir);
	VectorNormalize(dir);
	// The damage falls by half a point per unit and is then halved, and each point left adds 8 to
	// the speed. If the shot lands 24 below and 8 beside the origin, dist is about 29.1, points
	// about 52.7 and the upward part about 400, to which the jump speed is added. From 240 units
	// on, a radius damage of 120 adds nothing.
	float points = radiusdamage - 0.5f * dist;
	if (points < 0)
		points = 0;
	points *= 0.5f;
	return dir[2] * 8 * points + aassettings.phys_jumpvel;
}

float AAS_RocketJumpZVelocity(const vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }
float AAS_BFGJumpZVelocity(const vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }

void AAS_SetMovedir(const vec3_t angles, vec3_t movedir)
{
	// The exact yaw values -1 and -2 stand for straight up and straight down, so they cannot be
	// used as real angles.
	if (angles[0] == 0 && angles[1] == -1 && angles[2] == 0)
		VectorSet(movedir, 0, 0, 1);
	else if (angles[0] == 0 && angles[1] == -2 && angles[2] == 0)
		VectorSet(movedir, 0, 0, -1);
	else
		AngleVectors(angles, movedir, nullptr, nullptr);
}

int AAS_ClipToBBox(AasTraceResult *trace, const vec3_t start, const vec3_t end, int presencetype, const vec3_t mins,
	const vec3_t maxs)
{
	vec3_t bboxmins, bboxmaxs, absmins, absmaxs;
	AAS_PresenceTypeBoundingBox(presencetype, bboxmins, bboxmaxs);
	// Growing the box by the player's own extents lets the rest of the test treat the player as a
	// single point.
	VectorSubtract(mins, bboxmaxs, absmins);
	VectorSubtract(maxs, bboxmins, absmaxs);
	VectorCopy(end, trace->endpos);
	trace->fraction = 1;
	for (int i = 0; i < 3; i++) {
		if (start[i] < absmins[i] && end[i] < absmins[i])
			return 0;
		if (start[i] > absmaxs[i] && end[i] > absmaxs[i])
			return 0;
	}
	vec3_t dir;
	VectorSubtract(end, start, dir);
	for (int i = 0; i < 3; i++) {
		// Per axis, only the side facing the movement can be entered. Moving from 0 to 170 against
		// a grown minimum of 85, front is -85 and back 85, which gives a fraction of 0.5.
		float planedist = dir[i] <= 0 ? absmaxs[i] : absmins[i];
		float front = start[i] - planedist;
		float back = end[i] - planedist;
		if (front == back)
			continue;  // no movement along this axis
		float frac = front / (front - back);
		vec3_t mid;
		VectorMA(start, frac, dir, mid);
		int j = (i + 1) % 3, k = (i + 2) % 3;
		if (mid[j] > absmins[j] && mid[j] < absmaxs[j] && mid[k] > absmins[k] && mid[k] < absmaxs[k]) {
			trace->fraction = frac;
			VectorCopy(mid, trace->endpos);
			trace->startsolid = 0;
			trace->ent = 0;
			trace->lastarea = 0;
			trace->area = 0;
			trace->planenum = 0;
			return 1;
		}
	}
	return 0;
}

// [SECTION] PREDICTION ----------------------------------------------------------

int AAS_ClientMovementPrediction(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype,
	int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
	int stopevent, int stopareanum, const vec3_t mins, const vec3_t maxs, int visualize)
{
	*move = PredictedMovement{};
	// without area data every trace would stop at a plane that is not there
	if (!aasworld.loaded)
		return 0;
	// The frame time is divided by further down, so zero and negative values are replaced.
	if (frametime <= 0)
		frametime = 0.1f;
	// the settings, once per call
	const AasSettings s = aassettings;
	const float jumpdisp = s.phys_jumpvel * frametime;
	AasTraceResult trace{};
	vec3_t org, frame_test_vel;
	VectorCopy(origin, org);
	org[2] += 0.25f;
	// From here on frame_test_vel is movement per frame. Friction and acceleration work in units
	// per second, which is why it is scaled up before those calls and down again after them.
	VectorScale(velocity, frametime, frame_test_vel);
	int jump_frame = -1;
	const int areaevents = SE_ENTERAREA | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER | SE_TOUCHCLUSTERPORTAL;

	for (int n = 0; n < maxframes; n++) {
		int swimming = AAS_Swimming(org);
		float gravity = swimming ? s.phys_watergravity : s.phys_gravity;
		// With gravity 800 and a frame of 0.1 seconds this takes 8 units off the vertical
		// movement, which is 80 units per second.
		frame_test_vel[2] = float(double(frame_test_vel[2]) - double(gravity) * 0.1 * double(frametime));
		if (onground || swimming) {
			float friction = swimming ? s.phys_friction : s.phys_waterfriction;
			VectorScale(frame_test_vel, 1 / frametime, frame_test_vel);
			AAS_ApplyFriction(frame_test_vel, friction, s.phys_stopspeed, frametime);
			VectorScale(frame_test_vel, frametime, frame_test_vel);
		}
		bool crouch = false;
		// The command acts only in the first cmdframes frames; after that the body coasts.
		if (n < cmdframes) {
			vec3_t wishdir;
			VectorCopy(cmdmove, wishdir);
			float maxvel, accelerate;
			if (onground) {
				if (cmdmove[2] < -300) {
					crouch = true;
					maxvel = s.phys_maxcrouchvelocity;
				} else {
					maxvel = s.phys_maxwalkvelocity;
				}
				if (swimming) {
					maxvel = s.phys_maxswimvelocity;
					accelerate = s.phys_swimaccelerate;
				} else {
					// A jump replaces the vertical movement, so this frame's gravity is taken off
					// again inside the expression. With the defaults and 0.1 seconds that is 27 +
					// 5 - 8 = 24 units of rise.
					if (cmdmove[2] > 1) {
						frame_test_vel[2] =
							float(double(jumpdisp) + 5 - double(gravity) * 0.1 * double(frametime));
						accelerate = s.phys_airaccelerate;
						jump_frame = n;
					} else {
						accelerate = s.phys_walkaccelerate;
					}
					wishdir[2] = 0;
				}
			} else if (swimming) {
				maxvel = s.phys_maxswimvelocity;
				accelerate = s.phys_swimaccelerate;
			} else {
				maxvel = s.phys_maxwalkvelocity;
				accelerate = s.phys_airaccelerate;
				wishdir[2] = 0;
			}
			// The length of the command is the wanted speed: 400 is cut to 320 when walking with
			// the default settings.
			float wishspeed = VectorNormalize(wishdir);
			if (wishspeed > maxvel)
				wishspeed = maxvel;
			VectorScale(frame_test_vel, 1 / frametime, frame_test_vel);
			AAS_Accelerate(frame_test_vel, frametime, wishdir, wishspeed, accelerate);
			VectorScale(frame_test_vel, frametime, frame_test_vel);
		}
		// Picks the box for the traces below. A body that started crouched stands up as soon as
		// its area allows normal presence.
		if (crouch)
			presencetype = PRESENCE_CROUCH;
		else if (presencetype == PRESENCE_CROUCH && (AAS_PointPresenceType(org) & PRESENCE_NORMAL))
			presencetype = PRESENCE_NORMAL;

		// left_test_vel is what remains to be moved in this frame and frame_test_vel is what
		// carries over to the next. Both are bent by a slide, but a step up gives them different
		// values. framestart is kept for the gap stop.
		vec3_t framestart, left_test_vel;
		VectorCopy(org, framestart);
		VectorCopy(frame_test_vel, left_test_vel);
		int traces = 0;
		do {
			vec3_t end;
			VectorAdd(org, left_test_vel, end);
			trace = AAS_TraceClientBBox(org, end, presencetype, entnum);
			if (visualize) {
				if (trace.startsolid)
					botimport.Print(BotPrintMessage, "PredictMovement: start solid\n");
				AAS_DebugLine(org, trace.endpos, 1);
			}
			if (stopevent & areaevents) {
				int areas[20];
				vec3_t points[20];
				int numareas = AAS_TraceAreas(org, trace.endpos, areas, points, 20);
				for (int i = 0; i < numareas; i++) {
					int contents = aasworld.areasettings[areas[i]].contents;
					int event = 0;
					// The order of the tests decides which event is reported when several fit. A
					// jump pad is ignored in frame 0, so a prediction may start on one.
					if ((stopevent & SE_ENTERAREA) && areas[i] == stopareanum)
						event = SE_ENTERAREA;
					else if ((stopevent & SE_TOUCHJUMPPAD) && n > 0 && (contents & AREACONTENTS_JUMPPAD))
						event = SE_TOUCHJUMPPAD;
					else if ((stopevent & SE_TOUCHTELEPORTER) && (contents & AREACONTENTS_TELEPORTER))
						event = SE_TOUCHTELEPORTER;
					else if ((stopevent & SE_TOUCHCLUSTERPORTAL) && (contents & AREACONTENTS_CLUSTERPORTAL))
						event = SE_TOUCHCLUSTERPORTAL;
					if (event) {
						AAS_FillStop(move, points[i], areas[i], frame_test_vel, frametime, &trace, presencetype,
							event, n);
						return 1;
					}
				}
			}
			if ((stopevent & SE_HITBOUNDINGBOX) && mins && maxs) {
				// the clip rewrites its record: the movement trace stays as it is
				AasTraceResult clip = trace;
				if (AAS_ClipToBBox(&clip, org, trace.endpos, presencetype, mins, maxs)) {
					AAS_FillStop(move, clip.endpos, AAS_PointAreaNum(clip.endpos), frame_test_vel, frametime, &clip,
						presencetype, SE_HITBOUNDINGBOX, n);
					return 1;
				}
			}
			VectorCopy(trace.endpos, org);
			if (trace.fraction < 1.0f) {
				const AasPlane *plane = AAS_PlaneFromNum(trace.planenum);
				if ((stopevent & SE_HITGROUNDAREA) && plane->normal[2] > s.phys_maxsteepness) {
					vec3_t above;
					VectorCopy(org, above);
					above[2] += 0.5f;
					if (AAS_PointAreaNum(above) == stopareanum) {
						AAS_FillStop(move, above, stopareanum, frame_test_vel, frametime, &trace, presencetype,
							SE_HITGROUNDAREA, n);
						return 1;
					}
				}
				bool step = false;
				// Only vertical planes are tried as steps, and not right after a jump: with a jump
				// in frame 0, stepping is possible again from frame 3.
				if (plane->normal[2] == 0 && (jump_frame < 0 || n - jump_frame > 2)) {
					vec3_t stepstart, stepend;
					// The probe drops from phys_maxstep above to a point a quarter unit inside the
					// wall, so it lands on top of a low obstacle. Starting in solid means the
					// obstacle is too high.
					VectorMA(org, -0.25f, plane->normal, stepend);
					VectorCopy(stepend, stepstart);
					stepstart[2] += s.phys_maxstep;
					AasTraceResult steptrace = AAS_TraceClientBBox(stepstart, stepend, presencetype, entnum);
					if (!steptrace.startsolid) {
						const AasPlane *plane2 = AAS_PlaneFromNum(steptrace.planenum);
						if (plane2->normal[2] > s.phys_maxsteepness) {
							step = true;
							frame_test_vel[2] = 0;
							// The rest of the movement goes on level from the top of the step.
							// Only the height of org changes below, and the next trace carries the
							// body across.
							VectorSubtract(end, steptrace.endpos, left_test_vel);
							left_test_vel[2] = 0;
							if (visualize && steptrace.endpos[2] - org[2] > 0.125f) {
								vec3_t risen = {org[0], org[1], steptrace.endpos[2]};
								AAS_DebugLine(org, risen, 3);
							}
							org[2] = steptrace.endpos[2];
						}
					}
				}
				if (!step) {
					float z0 = frame_test_vel[2];
					AAS_SlideAlong(left_test_vel, plane->normal);
					AAS_SlideAlong(frame_test_vel, plane->normal);
					float z1 = frame_test_vel[2];
					if (plane->normal[2] > s.phys_maxsteepness)
						onground = 1;
					if (stopevent & SE_HITGROUNDDAMAGE) {
						float delta = 0;
						if (z0 < 0 && z1 > z0 && !onground)
							delta = z0;
						else if (onground)
							delta = z1 - z0;
						if (delta != 0 && !swimming) {
							// delta is movement per frame, so times 10 it is a speed for frames of
							// 0.1 seconds. A change of 64 units gives 640 and a damage of 40.96,
							// which stops; 63 gives 39.69 and goes on.
							double damage = double(delta) * 10;
							damage = damage * damage * 0.0001;
							if (damage > 40) {
								// The velocity passed here is a placeholder. This stop reports
								// movement per frame, unlike the other stops, which report units
								// per second.
								AAS_FillStop(move, org, AAS_PointAreaNum(org), kZero, frametime, &trace,
									presencetype, SE_HITGROUNDDAMAGE, n);
								// what the landing moved in its frame, as it was
								VectorCopy(frame_test_vel, move->velocity);
								return 1;
							}
						}
					}
				}
			}
			// A body wedged between planes could keep hitting them without end. The 21st trace of
			// a frame gives up with 0, and move stays as it was cleared at the start.
			if (++traces >= 21)
				return 0;
		} while (trace.fraction < 1.0f);

		// Liquids are looked for only while the body is not rising by more than 10 units a frame.
		if (frame_test_vel[2] <= 10) {
			vec3_t feet;
			VectorCopy(org, feet);
			feet[2] -= 22;
			int pc = AAS_PointContents(feet);
			int found = 0;
			if (pc & BOTCONTENTS_LAVA)
				found |= SE_ENTERLAVA;
			if (pc & BOTCONTENTS_SLIME)
				found |= SE_ENTERSLIME;
			if (pc & BOTCONTENTS_WATER)
				found |= SE_ENTERWATER;
			int areanum = AAS_PointAreaNum(org);
			if (areanum) {
				int contents = aasworld.areasettings[areanum].contents;
				if (contents & AREACONTENTS_LAVA)
					found |= SE_ENTERLAVA;
				if (contents & AREACONTENTS_SLIME)
					found |= SE_ENTERSLIME;
				if (contents & AREACONTENTS_WATER)
					found |= SE_ENTERWATER;
			}
			// Several bits may be reported at once, but only those that were asked for.
			if (found & stopevent) {
				AAS_FillStop(move, org, areanum, frame_test_vel, frametime, nullptr, presencetype, found & stopevent, n);
				// Has to follow AAS_FillStop, which sets the contents to 0.
				move->endcontents = pc;
				return 1;
			}
		}
		onground = AAS_OnGround(org, presencetype, entnum);
		if (onground) {
			if (stopevent & SE_HITGROUND) {
				AAS_FillStop(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, &trace, presencetype,
					SE_HITGROUND, n);
				return 1;
			}
		} else if (stopevent & SE_LEAVEGROUND) {
			// When both events are asked for, leaving the ground ends the prediction before a gap
			// is looked for.
			AAS_FillStop(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, &trace, presencetype,
				SE_LEAVEGROUND, n);
			return 1;
		} else if (stopevent & SE_GAP) {
			// With the defaults the probe reaches 81 units down, and a drop of more than 20 counts
			// as a gap unless there is water at the probe's end.
			vec3_t below;
			VectorCopy(org, below);
			below[2] -= 48 + s.phys_maxbarrier;
			AasTraceResult gaptrace = AAS_TraceClientBBox(org, below, PRESENCE_CROUCH, -1);
			if (!gaptrace.startsolid && gaptrace.endpos[2] < org[2] - s.phys_maxstep - 1 &&
				!(AAS_PointContents(below) & BOTCONTENTS_WATER)) {
				// The result is the place where this frame began, before the body moved out over
				// the gap.
				AAS_FillStop(move, framestart, AAS_PointAreaNum(framestart), frame_test_vel, frametime, &trace,
					presencetype, SE_GAP, n);
				return 1;
			}
		}
	}
	if (maxframes <= 0) {
		VectorCopy(org, move->endpos);
		move->endarea = AAS_PointAreaNum(org);
		VectorCopy(velocity, move->velocity);
		move->presencetype = presencetype;
		return 1;
	}
	// Running out of frames also returns 1, so callers must read stopevent to learn whether an
	// event occurred.
	AAS_FillStop(move, org, AAS_PointAreaNum(org), frame_test_vel, frametime, nullptr, presencetype, 0, maxframes);
	return 1;
}

int AAS_PredictClientMovement(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype,
	int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
	int stopevent, int stopareanum, int visualize)
{
	// no box is given here: a HitBoundingBox asked through this entry never stops
	return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
		maxframes, frametime, stopevent, stopareanum, nullptr, nullptr, visualize);
}

int AAS_ClientMovementHitBBox(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype, int onground,
	const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime, const vec3_t mins,
	const vec3_t maxs, int visualize)
{
	return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
		maxframes, frametime, SE_HITBOUNDINGBOX, 0, mins, maxs, visualize);
}

void AAS_JumpReachRunStart(const AasReachability *reach, vec3_t runstart)
{
	// Points from the landing side back past the take-off point. The prediction then walks that
	// way for one command frame out of two, and where it ends is the run-up's start.
	vec3_t hordir = {reach->start[0] - reach->end[0], reach->start[1] - reach->end[1], 0};
	VectorNormalize(hordir);
	vec3_t start;
	VectorCopy(reach->start, start);
	start[2] += 1;
	vec3_t cmdmove;
	VectorScale(hordir, 400, cmdmove);
	PredictedMovement move;
	AAS_PredictClientMovement(&move, -1, start, PRESENCE_NORMAL, 1, kZero, cmdmove, 1, 2, 0.1f,
		SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_GAP, 0, 0);
	VectorCopy(move.endpos, runstart);
	// Harmful stops fall back to the take-off point, raised by one unit. Stops at water or a gap
	// keep the predicted place.
	if (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE))
		VectorCopy(start, runstart);
}

void AAS_TestMovementPrediction(int entnum, const vec3_t origin, const vec3_t dir)
{
	vec3_t velocity = {0, 0, 0}, cmdmove, d;
	VectorCopy(dir, d);
	vec3_t below;
	VectorCopy(origin, below);
	below[2] -= 2;
	if (!(AAS_PointContents(below) & BOTCONTENTS_LIQUID))
		d[2] = 0;
	VectorNormalize(d);
	VectorScale(d, 400, cmdmove);
	// Any value above 1 makes a grounded body jump in the prediction, which runs for at most 13
	// frames or 1.3 seconds.
	cmdmove[2] = 224;
	AAS_ClearShownDebugLines();
	PredictedMovement move;
	AAS_PredictClientMovement(&move, entnum, origin, PRESENCE_NORMAL, 1, velocity, cmdmove, 13, 13, 0.1f,
		SE_HITGROUND, 0, 1);
}
