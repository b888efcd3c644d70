/*
 * A loaded module, which holds the technique and its variants, is paired here with a binder that
 * selects and binds a variant for the current draw. Until Load succeeds there is no module, and
 * Update refuses to draw. A draw goes through Update, ActivatePass for its passes, then Terminate,
 * with the selection kept in the binder between these calls.
 */
#include <qel/platform/devices/effects/ShaderEffect.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/binding/EffectBinder.h>
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

namespace QEL::Devices {

ShaderEffect::ShaderEffect(AVirtualDevice& device, InstanceMaker makeInstance)
    : Identified(device), mMakeInstance(makeInstance), mBinder(std::make_unique<EffectBinder>()) {}

// The clone shares the module, and with it the compiled variants, but gets its own binder, so
// selecting in one does not disturb the other.
ShaderEffect::ShaderEffect(AVirtualDevice& device, const ShaderEffect& original)
    : Identified(device, original),
      mMakeInstance(original.mMakeInstance),
      mModule(original.mModule),
      mBinder(std::make_unique<EffectBinder>()) {}

// Defined here because unique_ptr needs the complete EffectBinder to delete it, and the header
// only declares that class.
ShaderEffect::~ShaderEffect() = default;

bool ShaderEffect::Load(std::string_view text, std::string_view path, std::span<const ShaderMacro> macros,
                        std::string_view technique, ECompile compile) {
    const auto module = EffectModule::Load(*VirtualDevice(), text, path, macros, technique, *Parameters());
    if (!module) return false;

    VariantKey plainest;
    // Freshly built values have no bits for numeric defaults, so only switches whose parameter has
    // a default object are on. This must follow the module's load, which declares the parameters.
    plainest.mSwitches = ParameterValues(*Parameters()).NonDefaultSlots() & module->SwitchMask();
    plainest.mLighting.mLights = module->IsLit() ? 1 : 0;
    plainest.mFrontsOnly = module->IsLit();
    plainest.mMeshNormals = module->IsLit();
    if (compile == ECompile::Ahead)
        module->CompileAhead(*VirtualDevice(), plainest);
    else if (module->Variant(*VirtualDevice(), plainest).mPasses.empty())
        return false;

    mModule = module;
    return true;
}

// Semantics are compared by pointer, not by text. The first match wins, and a null semantic gives
// -1.
int ShaderEffect::IndexOfSemantic(const UString* semantic) const {
    const AParameterSet& parameters = *Parameters();
    for (int index = 0; semantic && index < parameters.Count(); ++index) {
        const auto* parameter = InterfaceCast<AFragmentParameter>(parameters[index]);
        if (parameter && parameter->Semantic() == semantic) return index;
    }
    return -1;
}

AutoPtr<EffectInstance> ShaderEffect::NewInstance() {
    AutoPtr<EffectInstance> instance = mMakeInstance ? mMakeInstance(*this) : ARenderEffect::NewInstance();
    // The flag is read from the module, so instances made before Load do not get it from here.
    if (mModule && mModule->Technique().HasFlag("Transparent")) instance->IsTransparent(true);
    return instance;
}

AVertexFormat* ShaderEffect::RequiredVertexFormat(const EffectInstance* instance) const {
    if (!mModule) return nullptr;
    const ParameterValues& values = instance ? instance->Values() : DefaultValues();
    // Masked so that values which switch nothing in the shaders do not affect the format.
    return mModule->RequiredFormat(values.NonDefaultSlots() & mModule->SwitchMask());
}

// Converts both ways: with the flag, LineList becomes LineListAdjacency; without it,
// LineListAdjacency becomes LineList. A type that already fits is returned as given, not as its
// base type.
EPrimitiveType ShaderEffect::RequiredPrimitiveType(EPrimitiveType type) const {
    if (!mModule) return type;

    const bool adjacency = mModule->Technique().HasFlag("Adjacency");
    switch (BaseType(type)) {
    case EPrimitiveType::LineList: return adjacency ? EPrimitiveType::LineListAdjacency : type;
    case EPrimitiveType::TriangleList: return adjacency ? EPrimitiveType::TriangleListAdjacency : type;
    case EPrimitiveType::LineListAdjacency: return adjacency ? type : EPrimitiveType::LineList;
    case EPrimitiveType::TriangleListAdjacency: return adjacency ? type : EPrimitiveType::TriangleList;
    default: return type;
    }
}

AutoPtr<ARenderEffect> ShaderEffect::CloneEffect(AVirtualDevice& device) const {
    return new ShaderEffect(device, *this);
}

bool ShaderEffect::Update(ADrawContext& context, const EffectInstance& instance) {
    return mModule && context.VirtualDevice() && mBinder->Select(*mModule, context, instance);
}

unsigned ShaderEffect::GetPassCount(ADrawContext&) const {
    // Counted from the technique, so no variant need be selected first.
    return mModule ? static_cast<unsigned>(mModule->Technique().mPasses.size()) : 0;
}

void ShaderEffect::ActivatePass(ADrawContext& context, unsigned pass) {
    ARenderEffect::ActivatePass(context, pass);
    // Binds from what Update selected, so a successful Update must come first.
    mBinder->Bind(context, pass);
}

void ShaderEffect::Terminate() {
    mBinder->Deselect();
    ARenderEffect::Terminate();
}

} // namespace QEL::Devices
