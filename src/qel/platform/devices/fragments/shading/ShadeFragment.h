#pragma once

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Devices {

/// A piece of a shader: GLSL statements that compute the fragment's outputs from its inputs, all known to them by
/// their internal names. It is not run; an `AFragmentEffect` is generated from it, or from a graph of such fragments.
/// The statements may call what "qel/Lighting.fxh" offers.
///
/// Parameters are bools, ints, floats, their vectors, colours and matrices; inputs may also be textures. The type
/// `Lighting` is a `QelLight`, dark unless connected. An input that is not connected becomes a parameter of the effect,
/// with the input's value as default, unless its semantic is a value of the draw (docs/effects.md) or one of these:
///
///     Position, Normal              in model space
///     WorldPosition, WorldNormal    in the current locale; the normal is of unit length
///     FaceNormal, ToEye             the same; in the vertex stage the former is the vertex's normal
///     TexCoord, VertexColor         the mesh's first texture coordinates, and its colour
///     Gloss                         the result of the effect's gloss fragment, if it has one
class ShadeFragment : public Prototype<ShadeFragment, AFragment, "QEL.Devices.ShadeFragment"> {
public:
    explicit ShadeFragment(CreationType creation = CreationType::Code) : Prototype(EFragmentType::Shade, creation) {}

    const UString* SuperClass() const override { return "ShadeFragment"_id; }

    /// The body of a function without a result, without its braces.
    const KStringA& Source() const { return mSource; }
    void Source(std::string_view statements) { mSource = statements; }

    void ToXML(StringBuilderA& out) const override;

protected:
    bool ReadXMLElement(const XMLElement& element) override;

private:
    KStringA mSource;
};

} // namespace QEL::Devices
