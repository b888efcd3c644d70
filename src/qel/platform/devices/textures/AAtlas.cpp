/*
 * Places charts with a pen that moves along rows, and settles whether the atlas holds a counted
 * reference to its raster.
 */
#include <qel/platform/devices/textures/AAtlas.h>

#include <qel/platform/devices/textures/ARenderTexture.h>

#include <algorithm>
#include <limits>

namespace QEL::Devices {

AAtlas::AAtlas(IBaseRaster* raster, const vec2i& size, int guardBand) : mSize(size), mGuardBand(guardBand) {
    BaseRaster(raster);
}

void AAtlas::BaseRaster(IBaseRaster* raster) {
    mBase = raster;
    SettleOwnership();
}

void AAtlas::SettleOwnership() {
    const auto* texture = InterfaceCast<ARenderTexture>(mBase);
    // A counted reference to a texture that itself keeps this atlas would keep both alive for
    // ever.
    mBaseReference = texture && texture->Atlas() == this ? nullptr : mBase;
}

vec2i AAtlas::Extent() const {
    return mBase ? mBase->Dimension().XY() : vec2i();
}

int AAtlas::AddChart(const UString* name, const vec2i& askedSize, int userId) {
    const vec2i size = ChartSize(askedSize);
    if (size.x < 0 || size.y < 0 || mGuardBand < 0) return kNoChart;

    // Sizes may come from a file, so the sums are formed where they cannot overflow.
    using Wide = vec2<std::int64_t>;
    constexpr int kUnlimited = std::numeric_limits<int>::max();
    const Wide limit(Extent() == vec2i() ? vec2i(kUnlimited, kUnlimited) : Extent());
    const Wide room = Wide(size) + Wide(mGuardBand, mGuardBand) * 2;
    // In a raster 100 wide with guard band 1, a 48x20 chart takes 50x22. Two fill the first row;
    // the third starts a row at (0, 22), so its origin is (1, 23).
    const bool newRow = mPen.x + room.x > limit.x;
    const vec2i corner = newRow ? vec2i(0, mPen.y + mRowHeight) : mPen;
    // Nothing has changed yet, so a refused chart leaves pen and row as they were.
    if (corner.x + room.x > limit.x || corner.y + room.y > limit.y) return kNoChart;

    mRowHeight = std::max(newRow ? 0 : mRowHeight, int(room.y));
    mPen = {corner.x + int(room.x), corner.y};
    mCharts.push_back({name, corner + vec2i(mGuardBand, mGuardBand), size, userId});
    return int(mCharts.size()) - 1;
}

const Chart* AAtlas::ChartAt(int index) const {
    // The pointer holds until the next `AddChart`, which may move the list.
    return index >= 0 && index < std::ssize(mCharts) ? &mCharts[index] : nullptr;
}

} // namespace QEL::Devices
