/*
 * Turns the names that scripts use for effects, macros and images into files, loaded effects and
 * texture instances. Loading an effect first checks the rule for packages, then asks the device's
 * effect cache, and only then builds a path, where a compiled file goes before its source. The
 * resource functions follow similar naming rules but only list the files that a fragment needs.
 * Fragments from a package have their names mapped into their own folders throughout.
 */
#include <qel/scripting/common/ScriptResources.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/effects/PackagedEffects.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/common/ScriptDrawing.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

constexpr std::wstring_view kEffectExtensions[] = {L".fx", L".fxo", L".cgfx", L".cgfxo"};
constexpr std::wstring_view kUnsuitableType = L"param type unimplemented for setting on effects";
constexpr std::wstring_view kOutsideThePackage =
    L"A script from a package names its effects from within the package, by names that neither start at the root nor "
    L"climb.";

struct DeviceEffectFile {
    const UString* (*kind)();
    const wchar_t* suffix;
};
// The suffix is added to names without an effect extension: "Glow" is looked for as "Glow.fx",
// "Glow10.fx" and "GlowGL.cgfx". Dx11 has no entry because `ShaderPath` sends it to the Dx10
// folder.
constexpr DeviceEffectFile kDeviceEffectFiles[] = {
    {VirtualDeviceNames::VirtualDeviceDx9, L".fx"},
    {VirtualDeviceNames::VirtualDeviceDx10, L"10.fx"},
    {VirtualDeviceNames::VirtualDeviceGL, L"GL.cgfx"},
};

/// Empty when the macro is to be left out.
KStringA MacroName(std::wstring_view text, FindParameterFunction find) {
    // Text that names no parameter is taken literally. If it does name one, that parameter's
    // string becomes the macro name, and any other type is reported and drops the macro.
    const AParameter* parameter = text.empty() ? nullptr : find(Intern(text));
    if (!parameter) return ToUTF8(text);
    if (parameter->Type() == EParameterType::String) return ToUTF8(parameter->AsString());

    Sys::Error(kUnsuitableType);
    return {};
}

/// Nothing when the macro is to be left out.
std::optional<KStringA> MacroDefinition(std::wstring_view text, FindParameterFunction find) {
    const AParameter* parameter = text.empty() ? nullptr : find(Intern(text));
    if (!parameter) return ToUTF8(text);

    switch (parameter->Type()) {
    // True defines the macro with no value and false does not define it at all, so shaders can
    // test it with #ifdef.
    case EParameterType::Bool: return parameter->AsBool() ? std::optional(KStringA()) : std::nullopt;
    case EParameterType::Int: return ToTextA(parameter->AsInt());
    case EParameterType::Float: return ToTextA(parameter->AsFloat());
    case EParameterType::String: return ToUTF8(parameter->AsString());
    case EParameterType::Target:
        if (const ATarget* target = TargetOf(parameter)) return ToTextA(target->MultiSampleType());
        return std::nullopt;
    // Unlike in `MacroName`, an unsuitable type does not drop the macro: it stays defined, with an
    // empty value.
    default: Sys::Error(kUnsuitableType); return KStringA();
    }
}

bool IsFromPackage(const AFragment* fragment) {
    return fragment && fragment->Creation() == AFragment::CreationType::Package;
}

KString ShaderPath(const AFragment* fragment, const UString* kind, const KString& file) {
    // Kinds are interned names, so comparing pointers is enough. The kind matters only for
    // packages; other fragments get `file` back unchanged.
    if (kind == VirtualDeviceNames::VirtualDeviceDx11()) kind = VirtualDeviceNames::VirtualDeviceDx10();
    return IsFromPackage(fragment) ? Format(L"%s%s/%s", fragment->ShaderFolder(), kind, file) : file;
}

/// Where a package keeps an effect that its fragment named by a full file name: saved for no kind of device, it is
/// unpacked into the shader folder itself.
KString PackagedForAnyKind(const AFragment& fragment, std::wstring_view file) {
    return Format(L"%s%s", fragment.ShaderFolder(), KString(file));
}

KString FindFile(std::wstring_view name, EFileKind kind) {
    return Sys::FileHandler().Find(name, kind);
}

/// A file that was loaded plainly is cached under its path, and must not stand in for its variants.
AutoPtr<ARenderEffect> KnownEffect(EffectCache& effects, const EffectRequest& request) {
    const AutoPtr<ARenderEffect> known = effects.Acquire(request.path);
    const bool wantsVariant = !TextOf(request.technique).empty() || !request.macros.empty();
    // The cached effect is passed over only when a variant is wanted and a file exists to load it
    // from. Without such a file it is returned whatever the technique and macros.
    return known && wantsVariant && !FindFile(TextOf(request.path), EFileKind::Effect).empty() ? nullptr : known;
}

// A missing file is reported, and the resource still comes back with its name but an empty file
// list.
AResourceFile SingleFile(ResourceType type, const UString* name, const KString& found) {
    AResourceFile resource{type, name, {}, {}};
    if (found.empty())
        ObjModel::Error(L"The resource file is not found.", TextOf(name));
    else
        resource.files.push_back(Intern(found));
    return resource;
}

} // namespace

ShaderMacros ParseShaderMacros(const UString* list, FindParameterFunction find) {
    ShaderMacros macros;
    for (const std::wstring_view token : Tokens(TextOf(list), L",")) {
        const std::size_t equals = token.find(L'=');
        // Only the first equals sign divides a token, and one without any is all name. With an Int
        // parameter N of 4, the list "A=N, B" defines A as 4 and B as empty.
        const KStringA name = MacroName(UnPad(token.substr(0, equals)), find);
        if (name.empty()) continue;

        const std::wstring_view value = equals == token.npos ? L"" : UnPad(token.substr(equals + 1));
        if (const auto definition = MacroDefinition(value, find)) macros.push_back({name, *definition});
    }
    return macros;
}

void ApplySystemShaderMacros(const ADrawContext& context, ShaderMacros& macros) {
    const XPlaneSet<float>* planes = context.ClippingPlanes();
    if (planes && planes->EnabledCount() > 0) macros.push_back({"CLIPPING", {}});
}

bool HasEffectExtension(std::wstring_view path) {
    const std::wstring_view extension = SplitPath(path).extension;
    return std::ranges::any_of(kEffectExtensions, [&](auto known) { return EqualsIgnoringCase(known, extension); });
}

LoadedEffect LoadScriptEffect(AVirtualDevice& device, const AFragment* fragment, const EffectRequest& request) {
    KString path(TextOf(request.path));
    // A package's script, which a stranger may have written, reads its effects from the package's folder only.
    const bool isFromPackage = IsFromPackage(fragment);
    // Tested before the cache is asked, so a refused name gets no effect even if one is cached
    // under it.
    if (isFromPackage && !PackagedEffects::StaysWithin(path))
        return {nullptr, L"Load fx file:" + path + L" failed! " + KString(kOutsideThePackage)};

    EffectCache& effects = device.Effects();
    if (AutoPtr<ARenderEffect> known = KnownEffect(effects, request)) return {known, {}};
    // A name without a stem, such as an empty one, gives neither an effect nor an error text.
    if (SplitPath(path).stem.empty()) return {};

    AutoPtr<ARenderEffect> effect;
    const bool isComplete = HasEffectExtension(path);
    // Only a full file name that loads directly, from outside a package, skips this block and the
    // search for a compiled file in it. For packages the path gains the shader folder and the
    // device kind.
    if (!isComplete || !request.loadsDirectly || isFromPackage) {
        if (!isComplete) path += device.EffectFileSuffix();
        // Kept without the folders, since the fallback for any kind of device starts again from
        // the plain name.
        const KString file = path;
        path = ShaderPath(fragment, request.deviceKind ? request.deviceKind : device.KindName(), path);
        if (isFromPackage && isComplete && FindEffectFile(path).empty()) {
            const KString anyKind = PackagedForAnyKind(*fragment, file);
            if (!FindEffectFile(anyKind).empty()) path = anyKind;
        }

        const KString compiled = path + L'o';
        // Macros take effect when a shader is compiled, so none are passed for a compiled file. If
        // this yields no effect, the source is tried below.
        if (!FindFile(compiled, EFileKind::Effect).empty())
            effect = effects.Acquire(Intern(compiled), request.technique, {});
    }

    if (!effect) effect = effects.Acquire(Intern(path), request.technique, request.macros);
    // The error text shows the path as finally built, not as requested, which tells where the file
    // was expected.
    return {effect, effect ? KString() : L"Load fx file:" + path + L" failed!"};
}

AutoPtr<ARenderEffect> AcquireFragmentEffect(AVirtualDevice& device, const UString* name) {
    if (AutoPtr<ARenderEffect> known = device.Effects().Acquire(name)) return known;

    // On a cache miss the factory creates the fragment of that name, and the cache gets the effect
    // from it. The result is null if no fragment can be made.
    const auto fragment = ObjModel::Factory().Create<AFragment>(name);
    return fragment ? device.Effects().Acquire(fragment.Get(), name) : nullptr;
}

int SlotOf(const EffectInstance& instance, const UString* name) {
    const AParameterSet& parameters = *instance.Effect()->Parameters();
    // The internal name wins when both kinds of name match. The instance must have an effect, as
    // it is used unchecked.
    const int slot = name ? parameters.IndexOfInternalName(name) : -1;
    return slot >= 0 ? slot : parameters.IndexOfName(name);
}

const UString* ScriptImagePath(const AFragment* fragment, const UString* name) {
    if (!IsFromPackage(fragment)) return name;

    const PathParts parts = SplitPath(TextOf(name));
    // Folders in the name are dropped: "art/wood.dds" becomes "wood.dds" in the texture folder.
    // Images of a package that differ only by folder therefore share one path.
    return Intern(Format(L"%s%s%s", fragment->TextureFolder(), parts.stem, parts.extension));
}

TextureInstance& TextureOfTarget(AParameter& parameter, const UString* key) {
    AutoPtr instance = InterfaceCast<TextureInstance>(parameter.GetAttachmentRefCountedData(key));
    if (!instance) {
        instance = Make<TextureInstance>();
        // The attachment keeps the instance alive after this function returns, which makes the
        // returned reference valid, and lets the next call with the same key find it again.
        parameter.SetRefCountedAttachment(key, instance);
    }

    ATarget* target = TargetOf(&parameter);
    // Set on each call because the parameter may hold another target by now. A swap chain's target
    // is not offered as a texture, so the instance is left empty for it.
    instance->TheTexture(target && target->Kind() != ERasterKind::SwapChain ? target : nullptr);
    return *instance;
}

KString FindEffectFile(const KString& name) {
    const KString compiled = FindFile(name + L'o', EFileKind::Effect);
    return compiled.empty() ? FindFile(name, EFileKind::Effect) : compiled;
}

AResourceFile ResolveEffectResource(const AFragment& fragment, const UString* name) {
    if (IsFromPackage(&fragment) && !PackagedEffects::StaysWithin(TextOf(name))) {
        ObjModel::Error(kOutsideThePackage, TextOf(name));
        return {ResourceType::Effect, name, {}, {}};
    }
    // A package's script reads even a full file name from the package's folders (see `LoadScriptEffect`), so that is
    // where its file is taken from.
    const bool isComplete = HasEffectExtension(TextOf(name));
    if (isComplete && !IsFromPackage(&fragment))
        return SingleFile(ResourceType::Effect, name, FindFile(TextOf(name), EFileKind::Effect));

    AResourceFile resource{ResourceType::Effect, name, {}, {}};
    // Looks through all device kinds in the table, not just the current one. A kind without a file
    // is skipped in both lists, so `files[i]` always belongs to `folders[i]`.
    for (const auto& [kind, suffix] : kDeviceEffectFiles) {
        const KString file = isComplete ? KString(TextOf(name)) : KString(TextOf(name)) + suffix;
        const KString found = FindEffectFile(ShaderPath(&fragment, kind(), file));
        if (found.empty()) continue;

        resource.files.push_back(Intern(found));
        resource.folders.push_back(kind());
    }
    // Only a package's fragment gets here with a full file name, others having returned above. The
    // file is then sought in the shader folder itself, and the result has no device folders. A
    // name without an extension that matched nothing returns an empty list with no error.
    if (isComplete && resource.files.empty())
        return SingleFile(ResourceType::Effect, name,
                          FindFile(PackagedForAnyKind(fragment, TextOf(name)), EFileKind::Effect));
    return resource;
}

AResourceFile ResolveImageResource(const AFragment& fragment, const UString* name) {
    // Uses the same mapping as `ScriptImagePath`, so the file listed is the one a script's image
    // name leads to.
    return SingleFile(ResourceType::Image, name, FindFile(TextOf(ScriptImagePath(&fragment, name)), EFileKind::Image));
}

} // namespace QEL::Graphics
