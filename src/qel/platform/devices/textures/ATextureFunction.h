#pragma once

#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Devices {

class TextureInstance;

/// What a texture function is a function of.
enum class ETextureDomain {
    Coordinates = 1, ///< Texture coordinates from 0 to 1, v downward; w is 0 in a flat texture.
    Direction = 2,   ///< A unit vector; its colours may exceed 1.
};

/// A texture given by a formula, from which textures of any size can be baked.
class ATextureFunction : public Identified<ATextureFunction, ARefCounted, "ATextureFunction"> {
public:
    static constexpr int kDefaultSide = 512;
    /// The finest levels of detail ask for far more than can be evaluated within a frame's patience.
    static constexpr int kLargestSide = 4096;

    /// Called on several threads at once.
    virtual vec4f Evaluate(const vec3f& point) const = 0;

    /// Appends what tells this function's values from those of others of its name, so that equal textures are baked
    /// once. False when it cannot: then they are never shared.
    virtual bool CreateKey(StringBuilder&) const { return false; }

    const UString* Name() const { return mName; }
    ETextureDomain Domain() const { return mDomain; }

    /// Applied to a point before it is evaluated.
    const mat4f& Transform() const { return mTransform; }
    void Transform(const mat4f& transform) { mTransform = transform; }

    /// Whether transformed coordinates outside 0..1 wrap around; otherwise they stay at the edge.
    bool RepeatX() const { return mRepeatX; }
    void RepeatX(bool repeat) { mRepeatX = repeat; }
    bool RepeatY() const { return mRepeatY; }
    void RepeatY(bool repeat) { mRepeatY = repeat; }

    /// Evaluates every texel's centre. A width or height below 1 is kDefaultSide, and a depth above 1 gives a volume.
    /// A function of direction gives a latitude-longitude map whose top row is +y and whose first column is -z.
    /// Null, with a report, when the texture cannot be made.
    AutoPtr<ASimpleTexture> Bake(AVirtualDevice& device, const vec3i& size) const;

    /// A cube map of the function's values in every direction.
    AutoPtr<ASimpleTexture> BakeCube(AVirtualDevice& device, int side) const;

protected:
    ATextureFunction(const UString* name, ETextureDomain domain, const mat4f& transform = {})
        : mName(name), mDomain(domain), mTransform(transform) {}

private:
    AutoPtr<ASimpleTexture> BakeShape(AVirtualDevice& device, EBitmapType type, const vec3i& size) const;
    KString CacheKey(EBitmapType type, const vec3i& size) const;
    vec3f ArgumentAt(EBitmapType type, int face, const vec3f& coordinates) const;

    const UString* mName;
    ETextureDomain mDomain;
    mat4f mTransform;
    bool mRepeatX = true;
    bool mRepeatY = true;
};

/// Bakes the instance's function; null when it has none. An instance that has no texture takes the new one (as
/// `BakedTexture`), while one that has keeps its own, which other threads may be drawing with.
AutoPtr<ASimpleTexture> BuildProceduralTexture(AVirtualDevice& device, TextureInstance& instance,
                                               const vec3i& size = {-1, -1, -1});

} // namespace QEL::Devices
