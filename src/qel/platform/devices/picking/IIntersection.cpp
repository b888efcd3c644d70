#include <qel/platform/devices/picking/IIntersection.h>

#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>

namespace QEL::Devices {

IIntersection::IIntersection(EHitType kind) : mType(kind) {}

IIntersection::~IIntersection() = default;

void IIntersection::Locate(const NodeState& node) {
    HitNode(node.mpNode);
    HitPath(node.mpPath);
    WorldMatrix(node.mpWorldMatrix.Get());
    HitID(node.HitID());
}

void IIntersection::HitItem(IRenderItem* item) {
    if (item) AddHitType(EHitType::Item);
    mItem = item;
}

void IIntersection::HitGeom(IRenderGeom* geometry) {
    if (geometry) AddHitType(EHitType::Geometry);
    mGeometry = geometry;
}

void IIntersection::HitID(void* id) {
    if (id) AddHitType(EHitType::ID);
    mID = id;
}

void FacetIntersection::UV(const vec2f& uv) {
    const float sum = (1 - uv.x - uv.y) + (uv.x + uv.y);
    mUV = sum == 0 ? uv : uv / sum;
}

} // namespace QEL::Devices
