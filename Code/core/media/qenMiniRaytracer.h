// qen::MiniRaytracer: the data-parallel kernel behind qen::Image::synthesize (qenImageSynthesis.cpp).
// It traces a small scene (a word in glossy spheres inside an octagonal room) at 194 × 110 with
// adaptive sampling, adds samples where objects meet, and doubles the result to 384 × 216 BGRA8.
#pragma once

#include "core/media/qenImage.h"
#include "core/thread/qenParallel.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qen {

// The scene's maps: seven rows of 25 cells, top to bottom. A non-blank cell of `lines` places a
// sphere ('r', 'e' and 's' shift it to round the letters); the same cell of `groupsMap` names its
// group ('0' to '9', then 'a' for 10).
extern const char* const lines[7];
extern const char* const groupsMap[7];

class MiniRaytracer : public Parallel::Kernel {
public:
    struct Vec {
        float x = 0, y = 0, z = 0;
    };
    struct Ray {
        Vec origin;
        Vec direction;           // unit length
        Vec inverse;             // 1 / each direction component
        int sign[3] = {0, 0, 0}; // 1 where the inverse component is negative
    };
    // Every sphere has radius 1.
    struct Sphere {
        float x, y, z;
        int material;
        int id;
    };
    struct Group {
        float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
        std::vector<Sphere> spheres;
    };
    struct Cluster {
        Group box; // only the box fields count
        std::vector<Group> groups;
    };
    // Faces the side its normal points to; d = normal · point.
    struct Plane {
        Vec point;
        Vec normal;
        float d;
        int material;
        int id;
    };
    // Linear-light colour (may exceed 1), reflectivity and the weight above which a hit counts
    // into the pixel's hash.
    struct Material {
        float red, green, blue, reflectivity, hashWeight;
    };

    // Empty scene and images, no rays counted.
    MiniRaytracer();
    ~MiniRaytracer() override;

    // Builds the groups, boxes and planes from the scene maps.
    void prepareScene();
    void prepareScene(const char* const* sceneLines, const char* const* sceneGroups);

    // ⌊target height / 16⌋ + 1 bands whatever was offered, so the pixels and ray counts do not
    // depend on the processor count.
    void prolog(unsigned& workers) override;
    // The current mode's pass over band i.
    void kernel(unsigned i) override;

    // The row renderers of the render pass; `direction` is pixel 0's, unnormalised.
    void computeRow(unsigned char* row, Vec direction, bool odd);
    void combineRow(unsigned char* row, Vec direction, const unsigned char* above,
                    const unsigned char* below);

    // Traces the ray through its reflections and returns its colour; the ids of the objects
    // that contributed are folded into hash. The ray is left where its last bounce hit.
    Vec S(Ray& ray, unsigned& hash);

    // The fast exponential of the tracer: about e^(−0.0202 x) for x ≥ 0, made from float bits.
    static float E(float x);
    // The id byte of a traced pixel: the 32-bit hash folded to 8 bits.
    static unsigned char foldHash(uint32_t hash);
    // A ray from origin along the direction, which is normalised here.
    static Ray makeRay(const Vec& origin, const Vec& direction);

    std::atomic<uint32_t> m_rayCount{0};
    Cluster m_clusterA; // groups 0 to 5
    Cluster m_clusterB; // groups 6 to 10
    std::vector<Plane> m_planes;
    Image* m_target = nullptr;
    int m_halfWidth = 0;
    int m_halfHeight = 0;
    Material m_materials[6];
    Vec m_light;
    Vec m_eye;
    Vec m_stepX; // subtracted per pixel to the right
    Vec m_stepY; // subtracted per row downwards
    Vec m_view;
    int m_mode = 0; // 0 render, 1 edge samples, 3 doubling
    int m_workerCount = 0;
    Image m_cornerImage;
    Image m_renderImage;

private:
    struct Hit;

    void mode0(unsigned band);
    void mode1(unsigned band);
    void mode3(unsigned band);
    // Traces the pixel with that direction into four bytes; returns the full hash.
    uint32_t tracePixel(unsigned char* pixel, const Vec& direction, uint32_t& rays);
    bool nearestSphere(const Ray& ray, int previousId, Hit& hit) const;
    float shadowVisibility(const Vec& origin, const Vec& toLight, float dist, int hitId) const;
    Vec trace(Ray& ray, unsigned& hash, uint32_t& rays);
};

} // namespace qen
