#pragma once

#include <qel/platform/devices/meshes/ACompositeMesh.h>
#include <qel/platform/objects/models/EVertexFormat.h>

#include <array>

namespace QEL::Devices {

class AAtlas;
class ARenderTexture;
class VertexBufferBuilder;

/// A marker: a small picture from an atlas, drawn facing the screen at a point.
struct ASymbol {
    bool operator==(const ASymbol&) const = default;

    int mID = 0; ///< The picture's index in the atlas.
    vec3f mPosition;
    vec4f mColor{1, 1, 1, 1};
};

/// Symbols that are drawn together, as one quad each, by the stock symbol-set effect.
class ASymbolSet : public Identified<ASymbolSet, ACompositeMesh, "ASymbolSet"> {
public:
    ASymbolSet();
    ~ASymbolSet() override;

    std::span<const ASymbol> Symbols() const { return mSymbols; }
    void AddSymbol(const ASymbol& symbol) { mSymbols.push_back(symbol); }

    /// The texture whose atlas the symbols' ids refer to; may be null.
    ARenderTexture* Catalog() const { return mCatalog.Get(); }
    void Catalog(ARenderTexture* catalog);

    /// Makes the quads. Until it is called, added symbols and a new catalog do not show.
    void Complete();

    /// The channels of a quad's vertices. All four lie at the symbol's position and have its colour; with an atlas,
    /// texture set 0 is the corner's offset of plus or minus a half, and set 1 its place in the atlas.
    static EVertexFormat QuadChannels(const AAtlas* atlas);
    /// Appends the corners: top left, top right, bottom right, bottom left.
    static void AddQuad(VertexBufferBuilder& vertices, const ASymbol& symbol, const AAtlas* atlas);
    /// The two triangles of those corners, facing the viewer under the present winding.
    static std::array<std::uint32_t, 6> QuadIndices();

private:
    std::vector<ASymbol> mSymbols;
    AutoPtr<ARenderTexture> mCatalog;
};

} // namespace QEL::Devices
