// Contour sets that nest, touch and cross: triangulated under each fill mode, and combined with one another.
#include "../FuzzSupport.h"

#include <qel/edges/contour/KT_Contour_Set.h>

#include <bit>
#include <cstring>

using namespace QEL;
using namespace QEL::Korvi;

namespace {

constexpr int kMaxContours = 16;

/// Reads what is left of the input as points: pairs of 16-bit coordinates in 64ths, or with `raw` triples of floats,
/// which may be anything.
std::vector<KT_Point> PointsOf(std::string_view bytes, bool raw) {
    std::vector<KT_Point> points;
    const std::size_t step = raw ? 12 : 4;
    for (std::size_t at = 0; at + step <= bytes.size(); at += step) {
        if (raw) {
            float xyz[3];
            std::memcpy(xyz, bytes.data() + at, sizeof xyz);
            points.emplace_back(xyz[0], xyz[1], xyz[2]);
        } else {
            std::int16_t xy[2];
            std::memcpy(xy, bytes.data() + at, sizeof xy);
            points.emplace_back(xy[0] / 64.0f, xy[1] / 64.0f, 0.0f);
        }
    }
    return points;
}

} // namespace

/// The input: a byte of fill mode (low two bits), raw floats (bit 2) and operation (high bits); a byte that counts the
/// contours of the first set and one for the second; a byte for the points of each contour; then the points.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int flags = data[0];
    const int first = data[1] % kMaxContours, second = data[2] % kMaxContours;
    std::size_t at = 3;
    std::vector<int> counts;
    for (int i = 0; i < first + second && at < size; ++i)
        counts.push_back(data[at++]);
    if (int(counts.size()) < first + second) return 0;

    const auto points = PointsOf(Fuzzing::BytesOf(data + at, size - at), (flags & 4) != 0);
    const std::span<const int> all(counts);
    int firstPoints = 0;
    for (int i = 0; i < first; ++i)
        firstPoints += counts[std::size_t(i)];
    firstPoints = std::min(firstPoints, int(points.size()));

    const auto a = Make<KT_Contour_Set_Data>(all.first(std::size_t(first)),
                                             std::span(points).first(std::size_t(firstPoints)), true);
    const auto b = Make<KT_Contour_Set_Data>(all.subspan(std::size_t(first)),
                                             std::span(points).subspan(std::size_t(firstPoints)), true);
    a->fill_mode = KT_Fill_Mode(std::min(flags & 3, 2));

    int triangles = 0;
    a->triangulate([&](const KT_Point&, const KT_Point&, const KT_Point&, KT_Contour_Point_Source,
                       KT_Contour_Point_Source, KT_Contour_Point_Source) { ++triangles; });
    const auto operation = KT_Contour_Operation((flags >> 3) % 6);
    if (const auto combined = a->process(operation, second > 0 ? b.Get() : nullptr))
        combined->triangulate_to_simple([&](const KT_Point&, const KT_Point&, const KT_Point&) { ++triangles; });
    return 0;
}
