/*
 * Holds the images of a texture as a series of immutable versions. Assign swaps one image in a
 * copy of the current list and publishes that as a new version; BeginEdit and EndEdit do the same
 * through a private copy that stays unpublished until the edit ends. A null entry stands for an
 * image of zeros, which is made only when somebody asks for it.
 */
#include <qel/platform/devices/device/resources/TextureStorage.h>

#include <qel/platform/devices/device/AFormatConvertor.h>

#include <algorithm>
#include <bit>

namespace QEL::Devices {
namespace {

TextureDesc Normalized(TextureDesc desc) {
    desc.width = std::max(desc.width, 1);
    desc.height = desc.type == EBitmapType::Cube ? desc.width : std::max(desc.height, 1);
    desc.depth = desc.type == EBitmapType::Volume ? std::max(desc.depth, 1) : 1;
    desc.samples = std::max(desc.samples, 1);
    // Comes after the extents are settled, as the full count depends on them: 256 x 64 has 9
    // levels, so a request for 0 or for 12 becomes 9.
    if (desc.levels < 1 || desc.levels > desc.FullLevelCount()) desc.levels = desc.FullLevelCount();
    return desc;
}

} // namespace

PixelImage::PixelImage(int width, int height, int depth, EFormat format)
    : width(width), height(height), depth(depth), format(format), bytes(SlicePitch() * std::size_t(depth)) {}

std::size_t PixelImage::RowPitch() const {
    return std::size_t(width) * std::size_t(AFormatConvertor::FormatsTable(format).BytesPerPixel());
}

int TextureDesc::FullLevelCount() const {
    return int(std::bit_width(unsigned(std::max({width, height, depth, 1}))));
}

TextureStorage::TextureStorage(const TextureDesc& desc)
    : mDesc(Normalized(desc)), mEdits(std::size_t(mDesc.FaceCount() * mDesc.levels)) {
    Publish(std::make_shared<TextureData>(mDesc, TextureData::Images(mEdits.size())));
}

std::shared_ptr<const PixelImage> TextureStorage::Read(int face, int level) const {
    if (!Has(face, level)) return nullptr;

    // Faces lie one after another, each with all its levels: with 9 levels, face 2 at level 3 is
    // entry 21.
    auto image = Snapshot()->AllImages()[face * mDesc.levels + level];
    return image ? image : std::make_shared<PixelImage>(BlankImage(level));
}

bool TextureStorage::Assign(int face, int level, PixelImage image) {
    const bool fits = Has(face, level) && image.format == mDesc.format &&
                      image.width == TextureDesc::Reduced(mDesc.width, level) &&
                      image.height == TextureDesc::Reduced(mDesc.height, level) &&
                      image.depth == TextureDesc::Reduced(mDesc.depth, level) &&
                      image.bytes.size() == image.SlicePitch() * std::size_t(image.depth);
    if (!fits) return false;

    // Copies pointers, not pixels: the new version shares every other image with the old one,
    // which stays whole for whoever still holds it.
    TextureData::Images images = Snapshot()->AllImages();
    images[face * mDesc.levels + level] = std::make_shared<PixelImage>(std::move(image));
    Publish(std::make_shared<TextureData>(mDesc, std::move(images)));
    return true;
}

PixelImage* TextureStorage::BeginEdit(int face, int level) {
    if (!Has(face, level)) return nullptr;

    std::unique_ptr<PixelImage>& edit = mEdits[face * mDesc.levels + level];
    if (!edit) {
        // Keeps the version alive while its image is copied through a plain pointer; another
        // thread may publish a new one meanwhile.
        const auto current = Snapshot();
        const PixelImage* const image = current->Image(face, level);
        edit = std::make_unique<PixelImage>(image ? *image : BlankImage(level));
    }
    return edit.get();
}

void TextureStorage::EndEdit(int face, int level) {
    if (!Has(face, level)) return;

    // The move empties the slot, so the next BeginEdit starts from the published image, and an
    // EndEdit with no open edit does nothing.
    if (const auto edit = std::move(mEdits[face * mDesc.levels + level])) Assign(face, level, std::move(*edit));
}

bool TextureStorage::Has(int face, int level) const {
    return face >= 0 && face < mDesc.FaceCount() && level >= 0 && level < mDesc.levels;
}

PixelImage TextureStorage::BlankImage(int level) const {
    return {TextureDesc::Reduced(mDesc.width, level), TextureDesc::Reduced(mDesc.height, level),
            TextureDesc::Reduced(mDesc.depth, level), mDesc.format};
}

} // namespace QEL::Devices
