#include <qel/platform/objects/models/Image.h>

#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>

#include <tuple>

namespace QEL::Objects {

bool ImageSource::operator==(const ImageSource& other) const {
    // The pixels come last, so that they are only compared when all else agrees.
    const auto values = [](const ImageSource& s) {
        return std::tie(s.name, s.width, s.height, s.depth, s.format, s.bitmapType, s.hasAlpha, s.modulate, s.replace,
                        s.textureName, s.pixels);
    };
    return this == &other || values(*this) == values(other);
}

template <class T>
SBox3 Image<T>::BoundingBox() const {
    if (mSurface) return mSurface->BoundingBox();
    return mOutline ? mOutline->BoundingBox() : SBox3();
}

template <class T>
bool Image<T>::GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float detail,
                               const vec3d& origin) const {
    // A left-handed view sees the picture on a rectangle mirrored from the side to which the rectangle faces. Its front
    // is therefore wound as for a right-handed view, which puts it on the readable side in both.
    const bool leftHanded = GlobalPrimitiveSetting::mIsLeftHanded && !InterfaceCast<BoundedPlane<T>>(mSurface.Get());
    return mSurface && mSurface->GetSamplePoints(vertices, indices, detail, origin, leftHanded);
}

template class Image<float>;
template class Image<double>;

} // namespace QEL::Objects
