/*
 * Shared helpers for spatial cells: filing a list node by node, adding up a box's lengths, and
 * writing indented dump lines.
 */
#include <qel/toolkit/cells/ISpatialCell.h>

#include <qel/platform/objects/strings/Format.h>

#include <cstdio>

namespace QEL::Graphics {

void ISpatialCell::AddMembers(const ListOfNodes& nodes) {
    for (const auto& node : nodes)
        AddMember(node.Get());
}

float ISpatialCell::SumOfLengths(const SBox3& box) {
    const vec3d size = box.Size();
    return float(size.x + size.y + size.z);
}

void ISpatialCell::DumpLine(int level, std::string_view text) {
    // The width pads an empty string, so level 2 gives four blanks. The precision bounds the text,
    // since a view need not end in a zero.
    std::printf(">%*s%.*s\n", 2 * level, "", int(text.size()), text.data());
}

void ISpatialCell::DumpBox(int level, std::string_view label, const SBox3& box) {
    const vec3d& min = box.mMin;
    const vec3d& max = box.mMax;
    DumpLine(level, FormatA("%s: %f %f %f to %f %f %f", label, min.x, min.y, min.z, max.x, max.y, max.z));
}

} // namespace QEL::Graphics
