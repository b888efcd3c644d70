#pragma once

#include <qel/platform/objects/models/APrimitive.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Graphics {

/// Names the buffers that all models with one unit form and one sampling share: the model's name, its sampling counts
/// and the context's key flag, joined by dots, as in "Unit.Circle.64.1". Subclasses append what else tells their
/// buffers apart.
class APrimitiveKey : public Identified<APrimitiveKey, ARefCounted, "APrimitiveKey"> {
public:
    APrimitiveKey(const APrimitive& model, const APrimitiveContext& sampling);

    const UString* PrimitiveName() const { return mPrimitiveName; }

    /// Each of these interns its answer.
    const UString* Key() const { return Intern(mText); }
    const UString* VertexBuffer() const { return InternWith(L".VB"); }
    const UString* IndexBuffer() const { return InternWith(L".IB"); }

    void AppendKey(std::wstring_view part) { mText.append(L".").append(part); }
    /// Writes the digits itself: the wide printf behind std::to_wstring takes a process-wide lock of the C library.
    void AppendKey(int part);

private:
    /// Joins the text and the suffix in a buffer that the thread keeps.
    const UString* InternWith(std::wstring_view suffix) const;

    const UString* mPrimitiveName;
    KString mText;
};

} // namespace QEL::Graphics
