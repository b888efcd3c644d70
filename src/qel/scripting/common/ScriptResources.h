#pragma once

// How scripts of every language find their effects and images. `fragment` is the one whose script asks: one that came
// from a package has its files in the package's folders. Where it is a pointer it may be null.

#include <qel/platform/devices/device/VirtualDeviceNames.h>
#include <qel/platform/devices/effects/ARenderEffect.h>
#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class TextureInstance;
}

namespace QEL::Graphics {

using ShaderMacros = std::vector<ShaderMacro>;
using FindParameterFunction = FunctionRef<AParameter*(const UString* name)>;

/// Reads a list such as "A=1, B". A name or a value that `find` knows stands for that parameter's value: a false bool
/// leaves its macro out, and a target gives its sample count.
ShaderMacros ParseShaderMacros(const UString* list, FindParameterFunction find);

/// Adds "CLIPPING" while the context has an enabled clipping plane.
void ApplySystemShaderMacros(const ADrawContext& context, ShaderMacros& macros);

/// ".fx", ".fxo", ".cgfx" or ".cgfxo", in any case.
bool HasEffectExtension(std::wstring_view path);

struct EffectRequest {
    /// The name of an effect in the device's cache, a file, or a base name that the device completes.
    const UString* path = nullptr;
    const UString* technique = nullptr;
    ShaderMacros macros;
    /// Whose folder of a package holds the file; null for the device's own kind.
    const UString* deviceKind = nullptr;
    /// Off: a path with an extension is also sought in the package, and first in its compiled form. A fragment from a
    /// package always seeks it there.
    bool loadsDirectly = true;
};

struct LoadedEffect {
    AutoPtr<ARenderEffect> effect;
    /// The text to report when there is no effect. Empty when the path names no file at all, which is no error.
    KString failure;
};

/// For a fragment from a package, a path that starts at the root or climbs is refused with a failure that names it,
/// before any file is looked at; see PackagedEffects::StaysWithin.
LoadedEffect LoadScriptEffect(AVirtualDevice& device, const AFragment* fragment, const EffectRequest& request);

/// The device's effect of that name, generated from the class factory's fragment if there is none yet; or null.
AutoPtr<ARenderEffect> AcquireFragmentEffect(AVirtualDevice& device, const UString* name);

/// The index of an effect's parameter, or -1.
/// By the name in the shader. The other name serves for those that the shading language reserves, such as "input".
int SlotOf(const EffectInstance& instance, const UString* name);

/// The path to load the image `name` from.
const UString* ScriptImagePath(const AFragment* fragment, const UString* name);

/// An instance that samples the target now in `parameter`, or nothing for a swap chain. It is made once for each key,
/// and stays attached to the parameter.
TextureInstance& TextureOfTarget(AParameter& parameter, const UString* key);

/// The compiled form of an effect file, else the file itself: a full path, or "".
KString FindEffectFile(const KString& name);

// The files to store with a fragment. A single file that is not found is reported, and gives a record without files.

/// For a base name, the file of each kind of device that has one. A fragment from a package has none for a name that
/// starts at the root or climbs, which is reported, and seeks a full file name in each kind's folder of the package.
AResourceFile ResolveEffectResource(const AFragment& fragment, const UString* name);
AResourceFile ResolveImageResource(const AFragment& fragment, const UString* name);

} // namespace QEL::Graphics
