#pragma once

#include <qel/platform/objects/memory/ResourceCache.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace QEL::Symbols {
struct SE_Symbolization;
}

namespace QEL::Graphics {

class SymbolRenderer;

/// How a pattern passes the corners of a line; docs/symbols.md tells more. The values are part of a style's key.
enum class ESymbolWrapMode : std::int32_t { AsDefined = 0, Bend = 1, Restart = 2, Rigid = 3, Fit = 4 };

/// The symbolizations of one symbol definition. A clone is a deep copy without a name.
class SymbolResource : public Prototype<SymbolResource, ICacheableResource, "QEL.Graphics.SymbolResource"> {
public:
    using List = std::vector<QEL::Symbols::SE_Symbolization>;

    /// Without a list.
    SymbolResource();
    explicit SymbolResource(List symbolizations);
    SymbolResource(const SymbolResource& other);
    ~SymbolResource() override;

    /// What a cache knows it by; null at first.
    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

    /// May be null. Marks the resource as used in this frame.
    List* Symbols();

private:
    std::unique_ptr<List> mSymbolizations;
    const UString* mName = nullptr;
};

/// A symbol resource at a scale; `LineStyleCache` makes them. Once evaluated, it may be drawn by any number of threads.
class LineStyle : public Identified<LineStyle, ICacheableResource, "QEL.Graphics.LineStyle"> {
    static constexpr double kUnknownReach = std::numeric_limits<double>::infinity();

public:
    /// A style that is not meant for lines in pixels is drawn at a tenth of its scale.
    LineStyle(SymbolResource* resource, double scaleX, double scaleY, bool screenSpace)
        : mResource(resource), mScaleX(scaleX), mScaleY(scaleY), mScreenSpace(screenSpace) {}

    /// Its key in the cache; null for a style that is in none.
    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

    /// May be null. The getter marks the style as used in this frame. A new resource is not evaluated yet.
    SymbolResource* SymbolRes();
    void SymbolRes(SymbolResource* resource) {
        mResource = resource;
        mReach = {kUnknownReach, kUnknownReach};
    }

    /// Along the line, and across it.
    double ScaleX() const { return mScaleX; }
    double ScaleY() const { return mScaleY; }
    bool IsScreenSpace() const { return mScreenSpace; }

    /// What a style made from a text was made of: the text as the file that reads alike (a wide one in UTF-8, which it
    /// was read as, its declaration saying so), and the wrap mode. A style from a file has none.
    struct Source {
        std::string text;
        ESymbolWrapMode wrap = ESymbolWrapMode::AsDefined;
    };
    /// Null for a style from a file.
    const Source* MadeFrom() const { return mMadeFrom.get(); }
    void MadeFrom(Source source) { mMadeFrom = std::make_shared<const Source>(std::move(source)); }

    /// Converts the styles of the resource from millimetres into the renderer's units. Null does nothing.
    void Evaluate(SymbolRenderer* renderer);

    /// How far the evaluated symbols reach from the point of the line where each is laid: their bounds' farthest
    /// corner, in the units of the lines they are laid along; and half the widest of their pens, in the units of the
    /// stroke that widens them. Both are known once the style is evaluated, without end before (a style drawn
    /// unevaluated takes its size when it is drawn), and 0 for a style without symbols. Reading them marks nothing, so
    /// a walk that culls may ask on any thread.
    struct SymbolReach {
        double symbols = 0;
        double pens = 0;
    };
    SymbolReach ReachOfSymbols() const { return mReach; }

    /// Never while anything but the cache holds the style.
    bool DisposeOld(int frameStamp, int ageLimit) override {
        return RefCount() <= 1 && IsOverAge(frameStamp, ageLimit);
    }

private:
    AutoPtr<SymbolResource> mResource;
    double mScaleX;
    double mScaleY;
    bool mScreenSpace;
    const UString* mName = nullptr;
    std::shared_ptr<const Source> mMadeFrom;
    SymbolReach mReach{kUnknownReach, kUnknownReach};
};

} // namespace QEL::Graphics
