#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

template <class T>
class ASurfaceNode;

/// How a surface is viewed. Stored in files.
enum class ESurfaceView : std::int32_t { None = 0, Shaded = 0x2, Wire = 0x4, ShadedWithNormals = 0x8 };
QEL_FLAGS(ESurfaceView);

/// Attached to surface nodes, any number of them: gives them an effect, and when the view type is exactly `Wire` makes
/// them wire frames. A change of its fields tells nobody.
class SurfaceStyle : public Identified<SurfaceStyle, ARefCounted, "QEL.Graphics.SurfaceStyle"> {
public:
    explicit SurfaceStyle(ESurfaceView viewType = ESurfaceView::None, EffectInstance* effect = nullptr);
    ~SurfaceStyle() override;

    /// Replaces the base data of a node, which need not have this style, by one item for the state's level of detail:
    /// its model with the sampling counts times `detail`. Of `Wire`, `Shaded` and `ShadedWithNormals` the first that is
    /// set decides. A wire view draws the three sides of every sampled triangle, whether the model wrote indices or
    /// a list of vertices three to a triangle. Without any of the views, without an effect or a surface, or when the
    /// sampling gives no triangle, the node is left with no base data.
    template <class T>
    void Tessellate(const ADrawContext& context, const TraversalState& state, ASurfaceNode<T>& node,
                    float detail) const;

    ESurfaceView mViewType;
    /// Null leaves the node its own.
    AutoPtr<EffectInstance> mEffectInstance;
    /// 4 from the constructor on. Nothing in the library reads or writes it, and it is not stored; it is there for
    /// hosts that look at a style's fields.
    std::int32_t mThirdInteger = 4;
};

} // namespace QEL::Graphics
