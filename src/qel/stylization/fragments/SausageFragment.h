#pragma once

#include <qel/stylization/fragments/AStrokeFragment.h>

#include <mutex>

namespace QEL::Graphics {

/// Draws lines in pixels (or, with "isNDCPoint", in normalized device coordinates) as textured strokes, "lineWeight"
/// (16) pixels wide, in "strokeColor". Polylines shorter than "minLength" (1) are left out, and the others are cut into
/// sausages where they bend too sharply for the width.
///
/// "texture" is an atlas of 16 rows in which dark is ink. Row 0 is unused; then come three variants each for five
/// lengths of stroke. The variants take turns, counted in "accIndex", so they depend on the order of the visits.
class SausageFragment : public Prototype<SausageFragment, ALineItemFragment, "SausageFragment"> {
public:
    SausageFragment();
    /// The copy makes its own effect instance.
    SausageFragment(const SausageFragment& other);
    ~SausageFragment() override;

    /// Collects the sausage that begins at `start`, without points that are less than a pixel apart, and answers where
    /// the next begins; -1 when fewer than two points remain.
    static int PreStrokeProcess(std::span<const vec3f> points, int start, float width, std::vector<vec3f>& sausage);

protected:
    bool ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) override;

private:
    std::vector<std::vector<vec3f>> CutIntoSausages(const ADrawContext& context, const EditableLineBuffer& lines) const;
    /// Advances the counter, and answers what it was.
    int CountStrokes(std::size_t count);
    AutoPtr<EffectInstance> StrokeEffect(const ADrawContext& context);

    std::mutex mMutex; ///< Guards "accIndex" and the pointer below.
    /// Replaced rather than changed, since other threads may be drawing with it.
    AutoPtr<EffectInstance> mEffect;
};

} // namespace QEL::Graphics
