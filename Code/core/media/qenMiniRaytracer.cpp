// qen::MiniRaytracer: the scene, the tracer and its three passes (render, edge samples, doubling).
// Compiled with -ffp-contract=off: the pictures must come out byte for byte the same on every
// build, as the golden pictures of the tests and the hashes that steer the sampling rely on it.
#include "core/media/qenMiniRaytracer.h"

#include "core/system/qenLogging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qen {

namespace {

using Vec = MiniRaytracer::Vec;

// The reach of a ray for spheres and planes, as it is the starting value of Hit::t. A ray that
// meets nothing still advances this far in trace and gathers the fog of that distance.
constexpr float TMax = 100.0f;
// The hash of a pixel mixes in whole 32-bit words, (hash ^ word) × prime, so it depends on the
// order of the objects met as well as on which they are.
constexpr uint32_t FNVOffsetBasis = 2166136261u;
constexpr uint32_t FNVPrime = 16777619u;
// Reflections stop here even when the throughput has not run out (it always does far earlier in
// the closed room; this only bounds a scene without walls).
constexpr int MaxBounces = 1000;
// Group numbers 0 to 5 of the map go to cluster A and 6 to 10 to cluster B; the check for g > 10
// in prepareScene relies on this sum.
constexpr int GroupsInA = 6;
constexpr int GroupsInB = 5;

inline Vec add(const Vec& a, const Vec& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec sub(const Vec& a, const Vec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec scale(const Vec& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float dot(const Vec& a, const Vec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float length(const Vec& a) {
    return std::sqrt(dot(a, a));
}

// One colour channel: square root for display, truncated, clamped; negative light gives 0.
inline unsigned char channelByte(float value) {
    // Written as a negated comparison so that a NaN also gives 0 instead of reaching the cast.
    // Example of the normal path: 0.25 has the root 0.5, times 255 is 127.5, stored as 127.
    if (!(value > 0))
        return 0;
    const float scaled = std::sqrt(value) * 255.0f;
    return scaled >= 255.0f ? 255 : static_cast<unsigned char>(scaled);
}

// Vec holds red in x, the pixel holds blue first. The fourth byte is left alone, because the
// callers keep an object id or a flag there.
inline void colourBytes(unsigned char* pixel, const Vec& colour) {
    pixel[0] = channelByte(colour.z);
    pixel[1] = channelByte(colour.y);
    pixel[2] = channelByte(colour.x);
}

// Slab test of a box; entered when the ray meets it before `limit` and not behind its origin.
inline bool entersBox(const MiniRaytracer::Group& box, const Vec& origin, const Vec& inverse, const int* sign,
                      float limit) {
    // The sign picks the face that the ray reaches first on each axis, so n ≤ f without a swap.
    // With x from 1 to 3, origin 0 and direction +x, near is 1 and far is 3. The ray is in the box
    // from the latest near to the earliest far; a negative entry with a positive exit means that
    // it starts inside.
    const float nx = ((sign[0] ? box.maxX : box.minX) - origin.x) * inverse.x;
    const float fx = ((sign[0] ? box.minX : box.maxX) - origin.x) * inverse.x;
    const float ny = ((sign[1] ? box.maxY : box.minY) - origin.y) * inverse.y;
    const float fy = ((sign[1] ? box.minY : box.maxY) - origin.y) * inverse.y;
    const float nz = ((sign[2] ? box.maxZ : box.minZ) - origin.z) * inverse.z;
    const float fz = ((sign[2] ? box.minZ : box.maxZ) - origin.z) * inverse.z;
    const float entry = std::max(nx, std::max(ny, nz));
    const float exit = std::min(fx, std::min(fy, fz));
    return entry <= exit && entry < limit && exit > 0;
}

void widen(MiniRaytracer::Group& box, const MiniRaytracer::Group& other) {
    box.minX = std::min(box.minX, other.minX);
    box.minY = std::min(box.minY, other.minY);
    box.minZ = std::min(box.minZ, other.minZ);
    box.maxX = std::max(box.maxX, other.maxX);
    box.maxY = std::max(box.maxY, other.maxY);
    box.maxZ = std::max(box.maxZ, other.maxZ);
}

// Copies the bounds only: the spheres of the target group stay as they are, which a plain
// assignment would overwrite.
void setBox(MiniRaytracer::Group& box, const MiniRaytracer::Group& other) {
    box.minX = other.minX;
    box.minY = other.minY;
    box.minZ = other.minZ;
    box.maxX = other.maxX;
    box.maxY = other.maxY;
    box.maxZ = other.maxZ;
}

// Starts from the first group's bounds, so that the bounds a new cluster box happens to hold do
// not count.
void unionOfGroups(MiniRaytracer::Cluster& cluster) {
    if (cluster.groups.empty())
        return;
    setBox(cluster.box, cluster.groups[0]);
    for (const MiniRaytracer::Group& group : cluster.groups)
        widen(cluster.box, group);
}

// Four bytes per pixel, rows m_planeRowBytes apart. The offsets are widened to ptrdiff_t before
// the multiplication, so large pictures do not overflow int. Coordinates are not checked.
inline unsigned char* pixelAt(Image& image, int x, int y) {
    return image.m_planeData[0] + ptrdiff_t(y) * image.m_planeRowBytes[0] + ptrdiff_t(x) * 4;
}
inline const unsigned char* pixelAt(const Image& image, int x, int y) {
    return image.m_planeData[0] + ptrdiff_t(y) * image.m_planeRowBytes[0] + ptrdiff_t(x) * 4;
}

} // namespace

// The state before a search: t is the limit that candidates must beat, and id −1 matches no
// object. The ground has id 0; spheres and then planes count up from 100.
struct MiniRaytracer::Hit {
    float t = TMax;
    Vec normal;
    int material = 0;
    int id = -1;
    bool found = false;
};

// Red, green, blue, reflectivity and hashWeight, which is 0.333 × the sum of the three colours: 3
// × 1.25 × 0.333 = 1.24875. It must follow when a colour changes, as it decides whether a hit
// enters the hash. The index is fixed by use: 0 is also the sky and fog colour, 1 the ground, 2
// and 3 the spheres, 4 and 5 the slanted planes.
MiniRaytracer::MiniRaytracer()
    : m_materials{
          {0.041075349f, 0.046964150f, 0.067418002f, 1.0f, 0.051767346f},
          {0.00041097842f, 0.047803458f, 0.2f, 0.45f, 0.082655407f},
          {1.1918685f, 0.74604005f, 0.099653989f, 0.5f, 0.67850834f},
          {1.25f, 1.25f, 1.25f, 0.5f, 1.24875f},
          {0.020369882f, 0.063023113f, 0.19999999f, 0.5f, 0.094369859f},
          {0.040328786f, 0.078242771f, 0.20000002f, 0.55f, 0.10608433f},
      } {}

MiniRaytracer::~MiniRaytracer() = default;

void MiniRaytracer::prepareScene() {
    prepareScene(lines, groupsMap);
}

// Builds the scene from two maps of 7 rows with 25 characters each, one giving the shape of a cell
// and one its group. The clusters, the planes and the ids start afresh, so it may be called again,
// but not while bands are tracing.
void MiniRaytracer::prepareScene(const char* const* sceneLines, const char* const* sceneGroups) {
    m_clusterA = Cluster();
    m_clusterB = Cluster();
    m_clusterA.groups.resize(GroupsInA);
    m_clusterB.groups.resize(GroupsInB);
    m_planes.clear();
    int nextId = 100;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 25; ++c) {
            const char shape = sceneLines[r][c];
            if (shape == ' ')
                continue;
            const char name = sceneGroups[r][c];
            int g = 0;
            // Digits give groups 0 to 9 and 'a' gives 10. Another character, or a letter from 'b'
            // on, is logged and its sphere lands in group 0, which keeps the index within the two
            // clusters.
            if (name >= '0' && name <= '9') {
                g = name - '0';
            } else if (name >= 'a' && name <= 'z') {
                g = 10 + (name - 'a');
            } else {
                QEN_LOG_WARNING << "invalid cluster at " << r << "/" << c;
            }
            if (g > 10) {
                QEN_LOG_WARNING << "too high cluster at " << r << "/" << c;
                g = 0;
            }
            // Columns run from x = −18 to 18 and rows from y = 4.5 down to −4.5, centred on the
            // origin. The step of 1.5 is less than the diameter 2, so neighbours merge into
            // strokes. Ids are given per sphere, not per cell.
            Sphere sphere{(float(c) - 12.0f) * 1.5f, (3.0f - float(r)) * 1.5f, 4.5f, c < 8 ? 2 : 3, nextId++};
            // Three letters shift the sphere by half a unit off the grid; other characters leave
            // it in place. This must come before the box is built from the position.
            if (shape == 'e') {
                sphere.y += 0.5f;
            } else if (shape == 's') {
                sphere.x -= 0.5f;
                sphere.y += 0.5f;
            } else if (shape == 'r') {
                sphere.x += 0.5f;
            }
            Group& group =
                g < GroupsInA ? m_clusterA.groups[size_t(g)] : m_clusterB.groups[size_t(g - GroupsInA)];
            // The bounds of a sphere of radius 1, the radius that the intersection tests have
            // built in as the constant 1.0.
            Group sphereBox;
            sphereBox.minX = sphere.x - 1;
            sphereBox.maxX = sphere.x + 1;
            sphereBox.minY = sphere.y - 1;
            sphereBox.maxY = sphere.y + 1;
            sphereBox.minZ = 3.5f;
            sphereBox.maxZ = 5.5f;
            // The first sphere sets the bounds and later ones widen them, so the values of a new
            // group do not leak into the union.
            if (group.spheres.empty())
                setBox(group, sphereBox);
            else
                widen(group, sphereBox);
            group.spheres.push_back(sphere);
        }
    }
    unionOfGroups(m_clusterA);
    unionOfGroups(m_clusterB);

    // Both sets of components form unit normals (0.9 + 0.1 = 1), as trace uses their dot products
    // directly as cosines.
    const float wall = 0.94868326f;
    const float tilt = 0.31622776f;
    const float diagonal = 0.68824720f;
    const float diagonalTilt = 0.22941573f;
    // A point, the inward unit normal, d = normal · point, the material and an id filled in below.
    // For the second plane d is −80 × 0.31622776 = −25.298222. trace reads d and not the point, so
    // both must change together.
    const Plane planes[9] = {
        {{0, 0, 12}, {0, 0, -1}, -12.0f, 0, 0},
        {{0, 0, -80}, {wall, 0, tilt}, -25.298222f, 4, 0},
        {{0, 0, -80}, {-wall, 0, tilt}, -25.298222f, 4, 0},
        {{0, 0, -40}, {0, wall, tilt}, -12.649111f, 4, 0},
        {{0, 0, -40}, {0, -wall, tilt}, -12.649111f, 4, 0},
        {{0, 0, -95}, {diagonal, diagonal, diagonalTilt}, -21.794495f, 5, 0},
        {{0, 0, -95}, {-diagonal, diagonal, diagonalTilt}, -21.794495f, 5, 0},
        {{0, 0, -95}, {diagonal, -diagonal, diagonalTilt}, -21.794495f, 5, 0},
        {{0, 0, -95}, {-diagonal, -diagonal, diagonalTilt}, -21.794495f, 5, 0},
    };
    for (const Plane& plane : planes) {
        m_planes.push_back(plane);
        m_planes.back().id = nextId++;
    }
}

// Replaces the offered count by one band per 16 rows plus one: 720 rows give 46. The band borders
// decide which rows mode0 traces and which it interpolates, so a count taken from the height alone
// keeps the picture independent of the machine's processors. The modes divide their rows by the
// stored count.
void MiniRaytracer::prolog(unsigned& workers) {
    workers = unsigned(m_target ? m_target->m_planeSize[0].y / 16 : 0) + 1;
    m_workerCount = int(workers);
}

// The pass is chosen by m_mode; each writes to m_target. Mode 1 reads the ids left by a finished
// render, and mode 3 reads that render and the corner samples, so the passes must run in the order
// 0, 1, 3.
void MiniRaytracer::kernel(unsigned i) {
    switch (m_mode) {
    case 0:
        mode0(i);
        break;
    case 1:
        mode1(i);
        break;
    case 3:
        mode3(i);
        break;
    default:
        break;
    }
}

// A fast falling exponential: a linear function of x is used as the bit pattern of a float, whose
// exponent then drops by one for each 8388608 / 244497 ≈ 34.3 units. So E(0) is just above 1 and
// E(34.3) about 0.5. From x ≈ 4357 on the pattern would be negative, and the result is 0.
float MiniRaytracer::E(float x) {
    const float bits = 1065353344.0f - 244497.265625f * x;
    if (!(bits > 0))
        return 0;
    const uint32_t word = static_cast<uint32_t>(bits);
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// XORs the four bytes of the hash into one: 0x12345678 gives 0x12 ^ 0x34 ^ 0x56 ^ 0x78 = 0x08.
// Equal hashes give equal bytes, but different hashes can share a byte too.
unsigned char MiniRaytracer::foldHash(uint32_t hash) {
    const uint32_t folded = hash ^ (hash >> 16);
    return static_cast<unsigned char>((folded ^ (folded >> 8)) & 0xFF);
}

// Normalises the direction, which the sphere tests need, and prepares reciprocals and signs for
// entersBox. A zero component gives an infinite reciprocal; a direction of length zero is not
// allowed.
MiniRaytracer::Ray MiniRaytracer::makeRay(const Vec& origin, const Vec& direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = scale(direction, 1.0f / length(direction));
    ray.inverse = {1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z};
    ray.sign[0] = ray.inverse.x < 0;
    ray.sign[1] = ray.inverse.y < 0;
    ray.sign[2] = ray.inverse.z < 0;
    return ray;
}

// Finds the nearest sphere closer than hit.t. Each hit lowers hit.t, so boxes behind it are
// skipped from then on. When nothing is found, hit is unchanged and trace goes on to the ground
// and the planes.
bool MiniRaytracer::nearestSphere(const Ray& ray, int previousId, Hit& hit) const {
    const Sphere* best = nullptr;
    for (const Cluster* cluster : {&m_clusterA, &m_clusterB}) {
        if (!entersBox(cluster->box, ray.origin, ray.inverse, ray.sign, hit.t))
            continue;
        for (const Group& group : cluster->groups) {
            if (!entersBox(group, ray.origin, ray.inverse, ray.sign, hit.t))
                continue;
            for (const Sphere& sphere : group.spheres) {
                const Vec oc{ray.origin.x - sphere.x, ray.origin.y - sphere.y, ray.origin.z - sphere.z};
                const float b = dot(ray.direction, oc);
                // The quadratic for a unit direction and radius 1. From 5 units straight before
                // the centre, b = −5 and disc = 25 − 24 = 1, so t = 5 − 1 = 4. Only the near root
                // counts: a ray starting inside a sphere does not hit it.
                const float disc = b * b - (dot(oc, oc) - 1.0f);
                if (!(disc > 0))
                    continue;
                const float t = -b - std::sqrt(disc);
                // The sphere that the ray was just reflected from is left out, as rounding could
                // put the origin slightly inside the surface and yield a tiny positive t.
                if (t > 0 && t < hit.t && sphere.id != previousId) {
                    hit.t = t;
                    best = &sphere;
                }
            }
        }
    }
    if (!best)
        return false;
    const Vec point = add(ray.origin, scale(ray.direction, hit.t));
    const Vec outward{point.x - best->x, point.y - best->y, point.z - best->z};
    hit.normal = scale(outward, 1.0f / length(outward));
    hit.material = best->material;
    hit.id = best->id;
    hit.found = true;
    return true;
}

// Returns 1 for an unobstructed light down to 0 for a hidden one. toLight must be a unit vector
// and dist the distance to the light. Only spheres cast shadows, and the strongest single one
// counts, not their sum.
float MiniRaytracer::shadowVisibility(const Vec& origin, const Vec& toLight, float dist, int hitId) const {
    const Vec inverse{1.0f / toLight.x, 1.0f / toLight.y, 1.0f / toLight.z};
    const int sign[3] = {inverse.x < 0, inverse.y < 0, inverse.z < 0};
    float largest = 0;
    for (const Cluster* cluster : {&m_clusterA, &m_clusterB}) {
        if (!entersBox(cluster->box, origin, inverse, sign, dist))
            continue;
        for (const Group& group : cluster->groups) {
            if (!entersBox(group, origin, inverse, sign, dist))
                continue;
            for (const Sphere& sphere : group.spheres) {
                if (sphere.id == hitId)
                    continue;
                const Vec oc{origin.x - sphere.x, origin.y - sphere.y, origin.z - sphere.z};
                const float b = dot(toLight, oc);
                const float disc = b * b - (dot(oc, oc) - 1.0f);
                if (!(disc > 0))
                    continue;
                const float root = std::sqrt(disc);
                const float t = -b - root;
                if (!(t > 0 && t < dist + 1.0f))
                    continue;
                // 2 × root is the length of the path inside the sphere, so grazing rays give soft
                // edges: a root of 0.2 gives 0.4, hence a visibility of 0.6. The other term fades
                // a sphere out as its entry point nears dist + 1.
                const float o = std::min(0.5f * (dist + 1.0f - t), 2.0f * root);
                // A sphere well inside the path hides the light: no need to look further.
                if (o >= 1.0f)
                    return 0;
                largest = std::max(largest, o);
            }
        }
    }
    return 1.0f - largest;
}

MiniRaytracer::Vec MiniRaytracer::S(Ray& ray, unsigned& hash) {
    uint32_t rays = 0;
    const Vec colour = trace(ray, hash, rays);
    m_rayCount.fetch_add(rays, std::memory_order_relaxed);
    return colour;
}

// Follows one ray through its reflections and sums ambient and direct light, glow and fog. The ray
// is advanced in place, so the caller's copy is changed. The rays are counted in a plain variable,
// which lets the kernels touch the shared atomic counter once per row or band.
MiniRaytracer::Vec MiniRaytracer::trace(Ray& ray, unsigned& hash, uint32_t& rays) {
    const Material& sky = m_materials[0];
    Vec colourSum;
    float glowSum = 0;
    float fogSum = 0;
    float throughput = 1;
    float visibility = 1;
    int previousId = -1;
    int bounce = 1;
    bool firstBounce = true;
    bool letterSeen = false;
    Vec L = sub(m_light, ray.origin);
    float dist = length(L);
    Vec l = scale(L, 1.0f / dist);
    const auto result = [&] {
        // The throughput left at the end counts as sky, just like the light replaced by fog. The
        // glow is added equally to the three channels.
        const float background = throughput + fogSum;
        return Vec{sky.red * background + glowSum + colourSum.x,
                   sky.green * background + glowSum + colourSum.y,
                   sky.blue * background + glowSum + colourSum.z};
    };

    for (;;) {
        Hit hit;
        // Ground and planes are tried only when no sphere is met. This relies on the spheres lying
        // inside the room; a sphere beyond a wall would show through it.
        if (!nearestSphere(ray, previousId, hit)) {
            // The ground is no plane object: a ray from above meets it at any distance.
            if (previousId != 0 && ray.origin.z * ray.inverse.z < 0) {
                hit.t = -ray.origin.z / ray.direction.z;
                hit.normal = {0, 0, 1};
                hit.material = 1;
                hit.id = 0;
                hit.found = true;
            }
            // The normals point into the room, so only planes that the ray runs against are
            // tested, and from inside t is not negative. Going straight up from z = 6, the plane
            // at z = 12 gives (−12 + 6) / −1 = 6.
            for (const Plane& plane : m_planes) {
                const float facing = dot(ray.direction, plane.normal);
                if (!(facing < 0))
                    continue;
                const float t = (plane.d - dot(plane.normal, ray.origin)) / facing;
                if (t <= hit.t && plane.id != previousId) {
                    hit.t = t;
                    hit.normal = plane.normal;
                    hit.material = plane.material;
                    hit.id = plane.id;
                    hit.found = true;
                }
            }
        }
        ++rays;

        // The glow of the light when it lies before the hit, near the ray's direction.
        const float g = 1.0f - dist + hit.t;
        if (g > 0) {
            const float s = throughput * visibility * E(dist) * std::min(g, 2.0f);
            const float c = dot(ray.direction, l);
            if (s > 0.02f && c > 0.95f) {
                float glow;
                // The subtracted constants are q × q at the cutoff c = 0.95, so the glow starts
                // from zero without a visible rim: 0.95 / 1.95 = 0.4872, squared 0.2373. At c = 1,
                // q is 1. The factor 1000 makes a narrow spot, 20 the wide one used once a letter
                // has been met.
                if (letterSeen) {
                    const float q = c / (20.0f - 19.0f * c);
                    glow = 1.5f * s * (q * q - 0.2373436540365219f);
                } else {
                    const float q = c / (1000.0f - 999.0f * c);
                    glow = s * (q * q - 0.00034766309545375407f);
                    if (!firstBounce)
                        glow *= 1.5f;
                }
                glowSum += glow;
                if (glow > 0.004f)
                    hash = (hash ^ uint32_t(-bounce)) * FNVPrime;
            }
        }

        // From here on the hit point is the origin, and the light's vector is taken anew for the
        // shading and for the glow of the next segment.
        ray.origin = add(ray.origin, scale(ray.direction, hit.t));
        L = sub(m_light, ray.origin);
        dist = length(L);
        l = scale(L, 1.0f / dist);
        // The share f of the light passes the fog and the rest takes the fog colour: with f = 0.5
        // and throughput 1, half goes to fogSum and half goes on.
        const float f = E(hit.t);
        fogSum += (1.0f - f) * throughput;
        throughput = f * throughput;
        visibility = 1;
        // Nothing hit (only possible outside the closed room): the fog colour ends the trace.
        if (!hit.found)
            return result();

        const Material& m = m_materials[hit.material];
        // 0.15 straight below or above the light, falling linearly to 0 where |L.x| + |L.y|
        // reaches 44, and negative beyond.
        const float ambient = (44.0f - std::fabs(L.x) - std::fabs(L.y)) * 0.0034090911503881216f;
        const float facing = dot(hit.normal, l);
        float lightTerm = 0;
        // Surfaces turned away from the light, or too faint to matter, save the shadow ray. The
        // zero visibility also switches off the glow on the next segment.
        if (facing * throughput <= 0.02f) {
            visibility = 0;
        } else {
            ++rays;
            visibility = shadowVisibility(ray.origin, l, dist, hit.id);
            // The light falls off with distance and is halved at 16 units, as 256 / (256 + 256) =
            // 0.5.
            lightTerm = facing * 256.0f / (dist * dist + 256.0f) * visibility;
        }
        const float intensity = (ambient + lightTerm) * throughput;
        if (hit.material == 2 || hit.material == 3)
            letterSeen = true;
        // Only hits that add noticeably to the pixel enter the hash, so faint reflections do not
        // make neighbours differ and force further tracing.
        if (intensity * m.hashWeight > 0.004f)
            hash = (hash ^ uint32_t(hit.id)) * FNVPrime;
        colourSum = add(colourSum, scale(Vec{m.red, m.green, m.blue}, intensity));
        throughput = m.reflectivity * throughput;

        if (throughput < 0.02f || bounce >= MaxBounces)
            return result();

        // Mirror direction d − 2(d · n)n: (0.6, 0, −0.8) on the ground gives along = −1.6 and so
        // (0.6, 0, 0.8).
        const float along = 2.0f * dot(ray.direction, hit.normal);
        ray = makeRay(ray.origin, sub(ray.direction, scale(hit.normal, along)));
        previousId = hit.id;
        ++bounce;
        firstBounce = false;
    }
}

// Writes colour and folded id, and returns the full hash, which computeRow compares so that a
// collision in the single byte does not matter within a row.
uint32_t MiniRaytracer::tracePixel(unsigned char* pixel, const Vec& direction, uint32_t& rays) {
    Ray ray = makeRay(m_eye, direction);
    unsigned hash = FNVOffsetBasis;
    colourBytes(pixel, trace(ray, hash, rays));
    pixel[3] = foldHash(hash);
    return hash;
}

namespace {
// Colour bytes the mean of two pixels, the id byte that of the first.
inline void averageInto(unsigned char* pixel, const unsigned char* a, const unsigned char* b) {
    pixel[0] = static_cast<unsigned char>((a[0] + b[0]) >> 1);
    pixel[1] = static_cast<unsigned char>((a[1] + b[1]) >> 1);
    pixel[2] = static_cast<unsigned char>((a[2] + b[2]) >> 1);
    pixel[3] = a[3];
}
} // namespace

// Traces every second pixel and fills each gap by the mean or by a further trace. The last column
// is always traced. For a width of 8, an even start traces 0, 2, 4, 6 and 7, an odd one 0, 1, 3, 5
// and 7. The loop writes pixel m + 1 before it tests the width, so a row needs at least 3 pixels,
// or 4 with odd.
void MiniRaytracer::computeRow(unsigned char* row, Vec direction, bool odd) {
    const int width = m_target->m_planeSize[0].x;
    uint32_t rays = 0;
    uint32_t lastHash = tracePixel(row, direction, rays);
    Vec next = sub(direction, m_stepX); // the direction of pixel m
    int m = 1;
    if (odd) {
        lastHash = tracePixel(row + 4, next, rays);
        next = sub(next, m_stepX);
        m = 2;
    }
    for (;;) {
        // Directions are stepped by repeated subtraction. Computing them from the column instead
        // would round differently and change bytes of the picture.
        const Vec atM = next;
        const Vec atM1 = sub(atM, m_stepX);
        const uint32_t hash = tracePixel(row + 4 * (m + 1), atM1, rays);
        // Both neighbours saw the same objects: the pixel between them is their mean.
        if (hash == lastHash)
            averageInto(row + 4 * m, row + 4 * (m - 1), row + 4 * (m + 1));
        else
            tracePixel(row + 4 * m, atM, rays);
        lastHash = hash;
        next = sub(atM1, m_stepX);
        if (m + 2 >= width - 1)
            break;
        m += 2;
    }
    if (m + 1 < width - 1)
        tracePixel(row + 4 * (width - 1), next, rays);
    m_rayCount.fetch_add(rays, std::memory_order_relaxed);
}

// Fills a row from its finished neighbours, comparing only the id bytes, since the full hashes are
// not kept. Pixels whose ids differ are traced.
void MiniRaytracer::combineRow(unsigned char* row, Vec direction, const unsigned char* above,
                               const unsigned char* below) {
    const int width = m_target->m_planeSize[0].x;
    uint32_t rays = 0;
    for (int x = 0; x < width; ++x, direction = sub(direction, m_stepX)) {
        if (above[4 * x + 3] == below[4 * x + 3])
            averageInto(row + 4 * x, above + 4 * x, below + 4 * x);
        else
            tracePixel(row + 4 * x, direction, rays);
    }
    m_rayCount.fetch_add(rays, std::memory_order_relaxed);
}

void MiniRaytracer::mode0(unsigned band) {
    Image& target = *m_target;
    const int pairs = target.m_planeSize[0].y / 2;
    const int n = m_workerCount;
    // Bands are counted in row pairs: with 360 pairs and 46 bands, band 0 takes pairs 0 to 6, rows
    // 0 to 13. An odd last row belongs to no band.
    const int first = int(band) * pairs / n;
    const int end = (int(band) + 1) * pairs / n;
    if (first >= end)
        return;
    const auto rowDirection = [&](int y) {
        return add(add(m_view, scale(m_stepX, float(m_halfWidth))), scale(m_stepY, float(m_halfHeight - y)));
    };
    const auto row = [&](int y) { return pixelAt(target, 0, y); };
    const bool odd = first % 2 == 1;
    // Both rows of the first pair are rendered, so a band never reads rows of another band that
    // may still be in work. The two rows start with opposite parity, which staggers their traced
    // columns.
    computeRow(row(2 * first), rowDirection(2 * first), odd);
    computeRow(row(2 * first + 1), rowDirection(2 * first + 1), !odd);
    // Every further pair: its second row is rendered, its first interpolated from its neighbours.
    for (int p = first + 1; p < end; ++p) {
        const int a = 2 * p;
        // The second row must be done before the first, which combineRow builds from it and from
        // the last row of the previous pair.
        computeRow(row(a + 1), rowDirection(a + 1), p % 2 == 1);
        combineRow(row(a), rowDirection(a), row(a - 1), row(a + 1));
    }
}

// Samples the corner shared by four render pixels, but only where their ids differ. The render
// image must be at least one pixel wider and higher than the target, as x + 1 and y + 1 are read.
void MiniRaytracer::mode1(unsigned band) {
    Image& corners = *m_target;
    const Image& render = m_renderImage;
    const int width = corners.m_planeSize[0].x;
    const int height = corners.m_planeSize[0].y;
    const int n = m_workerCount;
    uint32_t rays = 0;
    for (int y = int(band) * height / n; y < (int(band) + 1) * height / n; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* sample = pixelAt(corners, x, y);
            const unsigned char id = pixelAt(render, x, y)[3];
            if (pixelAt(render, x + 1, y)[3] == id && pixelAt(render, x, y + 1)[3] == id &&
                pixelAt(render, x + 1, y + 1)[3] == id) {
                // Zero colour as well as flag 0: mode3 adds the colour of unused samples into its
                // sums without a test.
                std::memset(sample, 0, 4);
                continue;
            }
            // Half a step beyond the direction of pixel (x, y) both ways, which is the point where
            // the four pixels meet.
            const Vec direction = add(add(m_view, scale(m_stepX, float(m_halfWidth) - 0.5f - float(x))),
                                      scale(m_stepY, float(m_halfHeight) - 0.5f - float(y)));
            Ray ray = makeRay(m_eye, direction);
            unsigned hash = FNVOffsetBasis;
            colourBytes(sample, trace(ray, hash, rays));
            sample[3] = 1;
        }
    }
    m_rayCount.fetch_add(rays, std::memory_order_relaxed);
}

// Doubles the render by adding a pixel between each pair of neighbours and one at each corner.
// Indices into R start at column and row 1, so R needs halfWidth + 2 by halfHeight + 2 pixels and
// C one less each way.
void MiniRaytracer::mode3(unsigned band) {
    Image& out = *m_target;
    const Image& R = m_renderImage;
    const Image& C = m_cornerImage;
    const int halfWidth = out.m_planeSize[0].x / 2;
    const int halfHeight = out.m_planeSize[0].y / 2;
    const int n = m_workerCount;
    for (int y = int(band) * halfHeight / n + 1; y <= (int(band) + 1) * halfHeight / n; ++y) {
        for (int j = 0; j < halfWidth; ++j) {
            const unsigned char* r11 = pixelAt(R, j + 1, y);
            const unsigned char* r21 = pixelAt(R, j + 2, y);
            const unsigned char* r12 = pixelAt(R, j + 1, y + 1);
            const unsigned char* r22 = pixelAt(R, j + 2, y + 1);
            const unsigned char* cCentre = pixelAt(C, j + 1, y);
            const unsigned char* cAbove = pixelAt(C, j + 1, y - 1);
            const unsigned char* cLeft = pixelAt(C, j, y);
            const int fCentre = cCentre[3];
            const int fAbove = cAbove[3];
            const int fLeft = cLeft[3];
            unsigned char* even = pixelAt(out, 2 * j, 2 * y - 2);
            unsigned char* right = pixelAt(out, 2 * j + 1, 2 * y - 2);
            unsigned char* below = pixelAt(out, 2 * j, 2 * y - 1);
            unsigned char* diagonal = pixelAt(out, 2 * j + 1, 2 * y - 1);
            for (int k = 0; k < 3; ++k) {
                even[k] = r11[k];
                diagonal[k] = fCentre
                                  ? cCentre[k]
                                  : static_cast<unsigned char>((r11[k] + r21[k] + r12[k] + r22[k] + 2) >> 2);
                // The weights add up to 8 in each case. Without samples it is the mean of the two
                // pixels; with both, the mean of all four values; with one, 3, 3 and 2 eighths.
                // Pixels 100 and 200 with one sample of 40 give (900 + 80 + 4) >> 3 = 123. The
                // flags must be exactly 0 or 1 for this.
                right[k] = static_cast<unsigned char>(((2 - fAbove - fCentre) * (r11[k] + r21[k]) +
                                                       2 * (r11[k] + r21[k] + cAbove[k] + cCentre[k]) + 4) >>
                                                      3);
                below[k] = static_cast<unsigned char>(((2 - fLeft - fCentre) * (r11[k] + r12[k]) +
                                                       2 * (r11[k] + r12[k] + cLeft[k] + cCentre[k]) + 4) >>
                                                      3);
            }
            // The fourth byte carries no colour; opaque keeps the frame a plain picture.
            even[3] = right[3] = below[3] = diagonal[3] = 255;
        }
    }
}

} // namespace qen
