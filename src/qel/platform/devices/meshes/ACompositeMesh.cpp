/*
 * Answers for a group of meshes by asking its parts: counts are summed, boxes are joined, and
 * changes and draws are passed on in the order of the parts. The parts are shared, so a change
 * made through the composite also shows wherever else they are used.
 */
#include <qel/platform/devices/meshes/ACompositeMesh.h>

namespace QEL::Devices {

EPrimitiveType ACompositeMesh::PrimitiveType() const {
    return mParts.empty() ? EPrimitiveType::Unknown : mParts.front()->PrimitiveType();
}

void ACompositeMesh::PrimitiveType(EPrimitiveType type) {
    for (const auto& part : mParts)
        part->PrimitiveType(type);
}

int ACompositeMesh::VertexCount() const {
    int count = 0;
    for (const auto& part : mParts)
        count += part->VertexCount();
    return count;
}

int ACompositeMesh::PrimitiveCount() const {
    int count = 0;
    for (const auto& part : mParts)
        count += part->PrimitiveCount();
    return count;
}

AVertexFormat* ACompositeMesh::VertexFormat() const {
    return mParts.empty() ? nullptr : mParts.front()->VertexFormat();
}

void ACompositeMesh::ComputeMissingChannels(const AVertexFormat& required) {
    for (const auto& part : mParts)
        part->ComputeMissingChannels(required);
}

void ACompositeMesh::PageOut() {
    for (const auto& part : mParts)
        part->PageOut();
}

bool ACompositeMesh::Draw(ADrawContext& context) const {
    bool drawn = true;
    // The call comes before `&&` so that a failure does not stop the parts after it: with results
    // true, false, true all three are drawn and the answer is false. Without parts it is true.
    for (const auto& part : mParts)
        drawn = part->Draw(context) && drawn;
    return drawn;
}

SBox3 ACompositeMesh::ComputeBox() const {
    SBox3 box;
    for (const auto& part : mParts)
        box.IncludeBox(part->ModelBox());
    return box;
}

} // namespace QEL::Devices
