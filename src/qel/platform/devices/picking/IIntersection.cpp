/*
 * Fills and resets pick hit records: setters store what was hit and add its kind to the type bits,
 * while emptying restores the constructed state so a list can reuse the record.
 */
#include <qel/platform/devices/picking/IIntersection.h>

#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <typeinfo>

namespace QEL::Devices {

IIntersection::IIntersection(EHitType kind) : mType(kind) {}

// Defined here because releasing the two counted pointers needs their complete types, which the
// header only declares.
IIntersection::~IIntersection() = default;

QEL_PICK_ROAD void IIntersection::Empty(EHitType kind) {
    // In the order of the destructor, which lets the geometry go before the item.
    mGeometry = nullptr;
    mItem = nullptr;
    mID = nullptr;
    mFacetIndex = -1;
    mIndex = -1;
    mDepth = kNoDepth;
    mAxisOffset = kNoAxisOffset;
    // Assigned, not added, so bits gathered by the setters go too.
    mType = kind;
    mPoint = vec3f();
}

ItemIntersection* ItemIntersection::EmptiedItem() {
    if (typeid(*this) != typeid(ItemIntersection)) return nullptr;
    Empty(EHitType::None);
    return this;
}

QEL_PICK_ROAD void IIntersection::Locate(const NodeState& node) {
    HitNode(node.mpNode);
    HitPath(node.mpPath);
    WorldMatrix(node.mpWorldMatrix.Get());
    HitID(node.HitID());
}

QEL_PICK_ROAD void IIntersection::HitItem(IRenderItem* item) {
    // Null adds no bit, but does not remove one set earlier.
    if (item) AddHitType(EHitType::Item);
    mItem = item;
}

QEL_PICK_ROAD void IIntersection::HitGeom(IRenderGeom* geometry) {
    if (geometry) AddHitType(EHitType::Geometry);
    mGeometry = geometry;
}

void IIntersection::HitID(void* id) {
    if (id) AddHitType(EHitType::ID);
    mID = id;
}

void FacetIntersection::UV(const vec2f& uv) {
    const float sum = (1 - uv.x - uv.y) + (uv.x + uv.y);
    // With (1e9, 0) the 1 is lost to rounding and the sum is 0, so the weights stay undivided.
    mUV = sum == 0 ? uv : uv / sum;
}

} // namespace QEL::Devices
