#pragma once

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/stylization/lines/EditableLineBuffer.h>

namespace QEL::Graphics {

/// The render item in which lines travel along a style graph. It holds them in an editable buffer, and makes geometry
/// of that only when it is asked for some after a change, so a chain of edits costs one conversion. Until then it is
/// for one thread at a time. An item whose source had no effect instance keeps the geometry that it came with.
///
/// `T` changes nothing but the class id. A clone has a buffer of its own.
template <class T>
class StylizedLineItem : public Prototype<StylizedLineItem<T>, RenderItem,
                                          ByPrecision<T>("QEL.Graphics.StylizedLineItem<float>",
                                                         "QEL.Graphics.StylizedLineItem<double>")> {
public:
    /// Draws what `source` draws. The connectivity may be null.
    StylizedLineItem(const IRenderItem& source, const LineConnectivity* connectivity);
    /// Like `other`, but with these lines, which must not be null, and as yet without geometry.
    StylizedLineItem(const StylizedLineItem& other, AutoPtr<EditableLineBuffer> lines);
    StylizedLineItem(const StylizedLineItem& other);

    /// Never null. Whoever edits it calls `EditableLineBufferChanged`.
    EditableLineBuffer* GetEditableLineBuffer() const { return mLines.Get(); }
    void EditableLineBufferChanged();

    /// Counts as a change. Null is ignored.
    void SetLines(EditableLineBuffer* lines);
    /// These two only read new lines: the item's geometry stays, and is taken to be up to date.
    void SetLines(const IRenderItem& source, const LineConnectivity* connectivity);
    void RenderGeometry(IRenderGeom* geometry) override;

    IRenderGeom* RenderGeometry() const override;

    /// Empties the buffer in place.
    void Reset() override;

private:
    void ReadLines(IRenderGeom* geometry, const LineConnectivity* connectivity);

    AutoPtr<EditableLineBuffer> mLines;
    bool mRegenerates = false;
    mutable bool mChanged = false;
};

} // namespace QEL::Graphics
