// Fragment.AcquireTarget and Fragment.AcquireObject, which fill a parameter with what its type calls for.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/parameters/StructWrapper.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/common/StandardParameters.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>

namespace QEL::Graphics::Lua {

namespace {

using Type = EParameterType;

// The arguments of AcquireTarget. One that is left out follows the target given as the format, if one is.
enum { kFormat = 2, kSize, kScale, kMultisampling };

// A target gets this width and height when the format argument is a name, an enum or a parameter
// that holds no target, and no size argument follows.
constexpr int kDefaultTargetSize = 500;

// Count and quality are copied together because Suits compares both: taking one alone would
// describe a target that the model itself does not match.
void TakeMultisampling(TargetDesc& desc, const ATarget& model) {
    desc.multiSampleType = model.MultiSampleType();
    desc.multiSampleQuality = model.MultiSampleQuality();
}

// The first of three ways to state a format decides what else is known. A name sets the format
// alone, an enum parameter gives the format as its number, and a parameter that holds a target
// supplies size, format and multisampling at once. A parameter of another type leaves the absent
// target's format and the default size.
TargetDesc FromFormat(lua_State* lua) {
    TargetDesc desc{kDefaultTargetSize, kDefaultTargetSize, kAbsentTarget.format};
    if (lua_isstring(lua, kFormat)) {
        desc.format = AFormatConvertor::FromName(CheckName(lua, kFormat));
        return desc;
    }
    const AParameter& source = Check<AParameter>(lua, kFormat);
    if (source.Type() == Type::Enum) desc.format = EFormat(source.AsInt());
    if (const ATarget* const model = TargetOf(&source)) {
        // This assignment replaces the whole description, multisampling included, so the model's
        // multisampling has to be copied after it.
        desc = {model->Width(), model->Height(), model->Format()};
        TakeMultisampling(desc, *model);
    }
    return desc;
}

vec2i CheckSize(lua_State* lua) {
    // A table needs two numbers, whose fractions are cut off. Anything else must be a parameter,
    // so nil raises an error here.
    if (lua_istable(lua, kSize)) return Truncated(CheckNumbers(lua, kSize, 2).XY());
    return TargetSizeFrom(Check<AParameter>(lua, kSize));
}

vec2f CheckScale(lua_State* lua) {
    if (lua_istable(lua, kScale)) return CheckNumbers(lua, kScale, 2).XY();
    const AParameter& scale = Check<AParameter>(lua, kScale);
    // A parameter that is not a Float2 scales by 1, which leaves the size as it was, and raises no
    // error.
    return scale.Type() == Type::Float2 ? scale.AsFloat2() : vec2f(1, 1);
}

// False means one sample and quality 0. A parameter starts from the same values: an enum then
// replaces the count, a target replaces count and quality, and one that is neither leaves
// multisampling off.
void ReadMultisampling(lua_State* lua, TargetDesc& desc) {
    if (IsTrue(lua, kMultisampling)) Raise(lua, "Only turning off MSAA is supported.");
    desc.multiSampleType = 1;
    desc.multiSampleQuality = 0;
    if (lua_isboolean(lua, kMultisampling)) return;

    const AParameter& source = Check<AParameter>(lua, kMultisampling);
    if (source.Type() == Type::Enum) desc.multiSampleType = source.AsInt();
    if (const ATarget* const model = TargetOf(&source)) TakeMultisampling(desc, *model);
}

// The format comes first because it may bring the size and multisampling that the later arguments
// replace. An argument is skipped only when the call ends before it; an explicit nil is still read
// and refused, so a scale can only follow a size. For example a size of {101, 50} with a scale of
// {0.5, 0.5} becomes 50 by 25.
TargetDesc CheckTargetDesc(lua_State* lua) {
    TargetDesc desc = FromFormat(lua);
    vec2i size = lua_isnone(lua, kSize) ? vec2i(desc.width, desc.height) : CheckSize(lua);
    if (!lua_isnone(lua, kScale)) size = Truncated(vec2f(size) * CheckScale(lua));
    if (!lua_isnone(lua, kMultisampling)) ReadMultisampling(lua, desc);

    desc.width = size.x;
    desc.height = size.y;
    return desc;
}

/// A depth target may be larger than asked for.
bool Suits(const ATarget& target, const TargetDesc& desc, const AVirtualDevice& device) {
    // A held depth target of 1024 by 768 serves a request for 800 by 600, while a colour target of
    // that size does not and is replaced.
    const bool fits = AFormatConvertor::FormatsTable(desc.format).isDepth
                          ? target.Width() >= desc.width && target.Height() >= desc.height
                          : target.Width() == desc.width && target.Height() == desc.height;
    // The held format is compared with the one that the device uses for the requested format.
    // Compared with the request itself, a target in a substituted format would be acquired anew on
    // each call.
    return fits && target.IsReady() && target.Format() == CompatibleTargetFormat(device, desc.format) &&
           target.MultiSampleType() == desc.multiSampleType && target.MultiSampleQuality() == desc.multiSampleQuality;
}

// What AcquireObject makes. The name is always its second argument.

constexpr int kName = 2;

// Since Raise does not return, a caller can use the result without a test of its own. It takes raw
// and counted pointers alike.
template <class Pointer>
Pointer OrRaise(lua_State* lua, Pointer object, std::string_view message) {
    if (!object) Raise(lua, message);
    return object;
}

AutoPtr<TextureInstance> NewTexture(lua_State* lua, AVirtualDevice& device) {
    // The image is looked up on behalf of the running fragment, so outside Initialize and Run this
    // raises an error before any texture is sought.
    const UString* const path = ScriptImagePath(&FragmentOf(lua), CheckName(lua, kName));
    AutoPtr<ASimpleTexture> texture;
    if (AcquireTexture(texture, device, path) != ETextureStatus::Success)
        Raise(lua, "AcquireObject: Failed to acquire texture.");
    return Make<TextureInstance>(texture);
}

// Two failures are told apart: the factory makes nothing for the name, or it makes an object that
// lacks the interface T. With ARefCounted as T, any object that the factory makes will do.
template <class T>
AutoPtr<T> NewFromFactory(lua_State* lua) {
    const auto object = OrRaise(lua, ObjModel::Factory().Create<ARefCounted>(CheckName(lua, kName)),
                                "AcuireObject: Failed to acquire object.");
    return OrRaise(lua, InterfaceCast<T>(object), "AcquireObject: Type mismatch.");
}

AutoPtr<EffectInstance> NewFragmentEffect(lua_State* lua, AVirtualDevice& device) {
    // NewObject comes here for either boolean, so false is refused here and does not fall back to
    // a file.
    if (!IsTrue(lua, kName + 1)) Raise(lua, "AcquireObject: Invalid argument.");

    const auto effect =
        OrRaise(lua, AcquireFragmentEffect(device, CheckName(lua, kName)), "Failed to create fragment effect.");
    return OrRaise(lua, effect->NewInstance(), "AcquireObject: Failed to create effect instance.");
}

AutoPtr<EffectInstance> NewFileEffect(lua_State* lua, AVirtualDevice& device) {
    LuaInterpreter& interpreter = InterpreterOf(lua);

    EffectRequest request;
    request.path = CheckName(lua, kName);
    // The macros are read only after a technique that is a string. A script that wants macros and
    // no particular technique passes an empty one, which is turned into null below.
    if (lua_isstring(lua, kName + 1)) {
        request.technique = CheckName(lua, kName + 1);
        if (request.technique->View().empty()) request.technique = nullptr;
        if (lua_isstring(lua, kName + 2)) interpreter.ParseShaderMacros(CheckName(lua, kName + 2), request.macros);
    }
    // The system's macros go into the same list after the script's, and they are applied even when
    // the script gives none.
    interpreter.ApplySystemShaderMacros(request.macros);
    if (device.KindName() == VirtualDeviceNames::VirtualDeviceDx11())
        request.deviceKind = VirtualDeviceNames::VirtualDeviceDx10();

    const auto [effect, failure] = LoadScriptEffect(device, &FragmentOf(lua), request);
    // The loader's own explanation is preferred, and the general message serves when it has none.
    if (!effect) Raise(lua, failure.empty() ? "AcquireObject: Failed to acquire effect." : ToUTF8(failure));
    return OrRaise(lua, effect->NewInstance(), "AcquireObject: Failed to acquire effect instance.");
}

// The parameter's type picks the maker, and with it the meaning of the arguments after the
// parameter. Struct and ExtendedStateSetter need no name; the other supported types read one.
AutoPtr<ARefCounted> NewObject(lua_State* lua, Type type, AVirtualDevice& device) {
    switch (type) {
    case Type::Struct: return Make<StructWrapper<_SStencilOperation>>();
    case Type::Texture1:
    case Type::Texture2:
    case Type::Texture3:
    case Type::TextureCube: return NewTexture(lua, device);
    case Type::Sampler:
        return OrRaise(lua, AcquireSamplerState(device, CheckName(lua, kName)),
                       "AcquireObject: Failed to acquire sampler.");
    case Type::CountedObject: return NewFromFactory<ARefCounted>(lua);
    case Type::ExtendedStateSetter: return Make<ExtendedStateSetter>(*InterpreterOf(lua).DrawContext());
    case Type::EffectInstance:
        // The third argument is a boolean for a fragment effect, and a technique name or nothing
        // for an effect from a file.
        return lua_isboolean(lua, kName + 1) ? NewFragmentEffect(lua, device) : NewFileEffect(lua, device);
    case Type::Renderer: return NewFromFactory<ARenderer>(lua);
    default: Raise(lua, "AcquireObject: Object type is not supported.");
    }
}

} // namespace

// A script can call this for each frame: while the held target suits the request, the call ends
// early and changes nothing. Otherwise the old target is let go before a new one is sought.
int AcquireTarget(lua_State* lua) {
    AParameter& parameter = Check<AParameter>(lua, 1);
    luaL_argcheck(lua, parameter.Type() == Type::Target, 1, "a target parameter is expected");
    const TargetDesc desc = CheckTargetDesc(lua);
    AVirtualDevice& device = DeviceOf(lua);

    ATarget* const present = TargetOf(&parameter);
    if (present && Suits(*present, desc, device)) return 0;
    // A target that the parameter only names, such as the host's, stays with its owner.
    if (parameter.OwnerTag() == ScriptOwnerTag()) device.Targets().Release(present);
    // Emptied before the new target is acquired, so that an error below does not leave the
    // parameter holding a target that has gone back to the cache.
    parameter.ClearValue();

    parameter.AsObject(OrRaise(lua, device.Targets().AcquireTarget(desc), "AcquireTarget: Failed to acquire target."));
    // The tag marks the target as acquired by a script. Without it the next call would take the
    // target for the host's and not release it.
    parameter.OwnerTag(ScriptOwnerTag());
    return 0;
}

// Unlike AcquireTarget, this does not look at what the parameter holds: each successful call
// replaces the value. An error raised by NewObject leaves the old value in place, since the
// assignment comes after it.
int AcquireObject(lua_State* lua) {
    AVirtualDevice* const device = OrRaise(lua, InterpreterOf(lua).Device(), "AcquireObject: Invalid device.");
    AParameter& parameter = Check<AParameter>(lua, 1);
    parameter.AsObject(NewObject(lua, parameter.Type(), *device));
    return 0;
}

} // namespace QEL::Graphics::Lua
