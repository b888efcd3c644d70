/*
 * Keeps the lines in two forms, an editable buffer and the geometry stored in the `RenderItem`
 * base, with `mChanged` telling that the buffer is ahead. Edits set the flag; the geometry getter
 * converts the buffer and clears it. The base's accessors are called by qualified name, because
 * the overridden setter would read the buffer anew from the geometry, and the overridden getter
 * could convert too early.
 */
#include <qel/stylization/lines/StylizedLineItem.h>

#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Graphics {

template <class T>
StylizedLineItem<T>::StylizedLineItem(const IRenderItem& source, const LineConnectivity* connectivity)
    : mRegenerates(source.EffectInst() != nullptr) {
    this->Copy(source);
    SetLines(source, connectivity);
}

template <class T>
StylizedLineItem<T>::StylizedLineItem(const StylizedLineItem& other, AutoPtr<EditableLineBuffer> lines)
    : mLines(std::move(lines)), mRegenerates(other.mRegenerates) {
    this->CopyProperties(other);
    EditableLineBufferChanged();
}

template <class T>
StylizedLineItem<T>::StylizedLineItem(const StylizedLineItem& other) : StylizedLineItem(other, other.mLines->Clone()) {
    // The delegated constructor has marked this item as changed. Going through the base's getter
    // leaves a conversion pending in `other` undone, and the flag copied last lets the clone make
    // its own.
    RenderItem::RenderGeometry(other.RenderItem::RenderGeometry());
    mChanged = other.mChanged;
}

template <class T>
void StylizedLineItem<T>::EditableLineBufferChanged() {
    mChanged = true;
    // The geometry to come may lack channels that the effect reads; setting the old one again says so.
    RenderItem::RenderGeometry(RenderItem::RenderGeometry());
}

template <class T>
void StylizedLineItem<T>::SetLines(EditableLineBuffer* lines) {
    if (!lines) return;
    mLines = lines;
    EditableLineBufferChanged();
}

template <class T>
void StylizedLineItem<T>::SetLines(const IRenderItem& source, const LineConnectivity* connectivity) {
    ReadLines(source.RenderGeometry(), connectivity);
}

template <class T>
void StylizedLineItem<T>::RenderGeometry(IRenderGeom* geometry) {
    ReadLines(geometry, nullptr);
}

template <class T>
void StylizedLineItem<T>::ReadLines(IRenderGeom* geometry, const LineConnectivity* connectivity) {
    // Null geometry gives an empty buffer, so `mLines` is never null. A pending change is dropped
    // with the old buffer.
    mLines = geometry ? Make<EditableLineBuffer>(*geometry, connectivity) : Make<EditableLineBuffer>();
    mChanged = false;
}

template <class T>
IRenderGeom* StylizedLineItem<T>::RenderGeometry() const {
    if (mChanged && mRegenerates) {
        const_cast<StylizedLineItem*>(this)->RenderItem::RenderGeometry(mLines->GenerateRenderGeom().Get());
        mChanged = false;
    }
    return RenderItem::RenderGeometry();
}

template <class T>
void StylizedLineItem<T>::Reset() {
    mChanged = false;
    // Cleared and not replaced, so a pointer from `GetEditableLineBuffer` still refers to this
    // item's buffer.
    mLines->Clear();
    RenderItem::Reset();
}

template class StylizedLineItem<float>;
template class StylizedLineItem<double>;

} // namespace QEL::Graphics
