#include <qel/serialization/fragments/FragmentSerializers.h>

#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/LayeredEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/serialization/SerializerFactory.h>
#include <qel/serialization/fragments/EffectInstanceSerializers.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fragments/FragmentGraphSerializer.h>
#include <qel/serialization/fragments/FragmentInstanceSerializer.h>
#include <qel/serialization/fragments/FragmentLibrarySerializer.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Serialization {

namespace {

/// Differs from its base only in the class of the fragment that a load fills.
template <class Kind, class Base = FragmentSerializer>
class KindSerializer : public Base {
public:
    using SerializedClass = Kind;

    AutoPtr<ARefCounted> CloneObject() const override { return Make<KindSerializer>(); }

protected:
    AutoPtr<AFragment> NewFragment() const override {
        if constexpr (std::is_base_of_v<FragmentGraph, Kind>)
            return Make<Kind>();
        else
            return Make<Kind>(AFragment::CreationType::Package);
    }
};

using ScriptFragmentSerializer = KindSerializer<ScriptFragment>;
using LuaFragmentSerializer = KindSerializer<LuaFragment>;
using ShadeFragmentSerializer = KindSerializer<ShadeFragment>;
using StyleGraphSerializer = KindSerializer<StyleGraph, FragmentGraphSerializer>;

/// For those that are asked for by their own id, and not by that of an object.
template <class... Serializers>
void AddByOwnID(SerializerFactory& factory) {
    (factory.AddUnder<Serializers>({Serializers::InterfaceID()}), ...);
}

} // namespace

void AddFragmentSerializers(SerializerFactory& factory) {
    factory.Add<FragmentSerializer, ScriptFragmentSerializer, LuaFragmentSerializer, ShadeFragmentSerializer>();
    factory.Add<FragmentGraphSerializer, StyleGraphSerializer>();

    factory.AddUnder<EffectInstanceSerializer>({EffectInstance::InterfaceID(), SolidEffectInstance::InterfaceID(),
                                                BasicMaterialEffectInstance::InterfaceID(),
                                                LayeredEffectInstance::InterfaceID()});
    factory.Add<FragmentEffectInstanceSerializer>();

    AddByOwnID<FragmentLibrarySerializer, FragmentInstanceSerializer>(factory);
    AddByOwnID<EffectFileSerializer, ImageFileSerializer>(factory);
}

} // namespace QEL::Serialization
