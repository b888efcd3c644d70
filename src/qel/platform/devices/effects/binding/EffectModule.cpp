/*
 * Loads one effect text and makes its compiled variants. Load parses the text, picks the technique
 * and adds a parameter for each uniform that the draw's context does not feed. For a variant, the
 * key becomes macros, the generator writes the sources of the technique's passes, the device
 * compiles them, and the active uniforms and textures become the bindings that a draw walks
 * through. CompileAhead does the first half early and leaves the result for Variant. Variants are
 * guarded by one mutex; the vertex formats have another, and a list that readers walk without it.
 */
#include <qel/platform/devices/effects/binding/EffectModule.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/effects/PackagedEffects.h>
#include <qel/platform/devices/effects/ParameterValues.h>
#include <qel/platform/devices/effects/binding/DeclaredTypes.h>
#include <qel/platform/devices/effects/format/EffectParser.h>
#include <qel/platform/devices/effects/format/ShaderGenerator.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

constexpr std::wstring_view kPreludePath = L":/effects/qel/Prelude.fxh";

void ReportFailure(const std::string& detail) {
    Sys::Error(L"Failed to compile effect.", FromUTF8(detail));
}

/// The placement and the material's reflections under the lights change from draw to draw and are read by nearly every
/// variant that declares them; others that change so often (the world matrix, the normal matrix) are left out because
/// variants that do not read them would then count them as read.
int PerDrawWidthOf(const Declaration& uniform, EValueSource source) {
    using enum EValueSource;
    if (source != WorldViewProjection && source != AmbientReflection && source != DiffuseReflection) return 0;
    return static_cast<int>(PerDrawSlotsOf(UniformTypeOf(*uniform.mType), 1));
}

std::optional<EffectText> ReadText(std::wstring_view path) {
    std::optional<std::string> contents = FileHandler::Read(path);
    if (!contents) return std::nullopt;
    return EffectText{ToUTF8(path), std::move(*contents)};
}

std::optional<EffectText> FindInclude(std::string_view name, std::string_view includer) {
    const KString wanted = FromUTF8(name);
    const KString from = FromUTF8(includer);
    const KString folder(SplitPath(from).folder);

    // A file beside the includer comes before the search: shaders/a.fx asking for b.fxh gets
    // shaders/b.fxh if it exists.
    if (!folder.empty() && FileHandler::Exists(folder + wanted)) return ReadText(folder + wanted);
    return ReadText(Sys::FileHandler().Find(wanted, EFileKind::EffectSourceOrHeader));
}

/// For the effect at `effect` that came in the package unpacked into `package`: only the package's files and the
/// built-in headers. A name that starts at the root or climbs out of the package is refused before any file is looked
/// at. A header included by another is the effect's load's too: one that two packages brought alike would otherwise
/// lead to the other's.
std::optional<EffectText> FindPackagedInclude(std::string_view name, std::string_view includer, const KString& package,
                                              const KString& effect) {
    const KString wanted = FromUTF8(name);
    const bool isBuiltIn = FileHandler::IsBuiltIn(wanted);
    const KString folder(SplitPath(FromUTF8(includer)).folder);
    if (!isBuiltIn && !PackagedEffects::StaysWithin(package, folder, wanted))
        throw IncludeRefused{"an effect from a package names its headers within the package, and no higher"};

    const bool isBeside = !isBuiltIn && !folder.empty() && FileHandler::Exists(folder + wanted);
    const KString path = isBeside ? folder + wanted : Sys::FileHandler().Find(wanted, EFileKind::EffectSourceOrHeader);
    if (path.empty()) return std::nullopt;
    // The name was checked above, but the search may find a file elsewhere, so the resulting path
    // is checked as well.
    if (FileHandler::IsBuiltIn(path) || PackagedEffects::Holds(package, effect, path)) return ReadText(path);
    throw IncludeRefused{"an effect from a package includes only the package's files and the built-in headers"};
}

/// What the uniform's value changes with; see EUniformFollows.
EUniformFollows FollowsOf(const UniformBinding& binding) {
    using enum EValueSource;
    switch (binding.mSource) {
    case View:
    case ViewInverse:
    case Projection:
    case ViewProjection:
    case ViewProjectionInverse:
    case Eye:
    case ViewDirection: return EUniformFollows::View;
    case AmbientLight:
    case Lights:
    case Shadows:
    case Environment: return EUniformFollows::Lighting;
    // Without a colour to reflect, the light itself.
    case AmbientReflection:
    case DiffuseReflection: return binding.mParameter < 0 ? EUniformFollows::Lighting : EUniformFollows::Draw;
    // A source not listed is set at every draw. Listing one that also changes otherwise would
    // leave an old value in the program whenever Bind skips it.
    default: return EUniformFollows::Draw;
    }
}

} // namespace

EffectModule::EffectModule(EffectDescription description) : mDescription(std::move(description)) {}

EffectModule::~EffectModule() = default;

// Returns null once the failure is reported. If a declaration fails, the parameters added before
// it stay in the caller's set.
std::shared_ptr<const EffectModule> EffectModule::Load(AVirtualDevice& device, std::string_view text,
                                                       std::string_view path, std::span<const ShaderMacro> macros,
                                                       std::string_view technique, AParameterSet& parameters) {
    const KString package = PackagedEffects::FolderOf(FromUTF8(path));
    const KString effect = FromUTF8(path);
    // Holds references to the two locals above, so it serves for this call and must not be kept.
    const IncludeResolver findPackaged = [&package, &effect](std::string_view name, std::string_view includer) {
        return FindPackagedInclude(name, includer, package, effect);
    };
    EffectParseResult parsed =
        ParseEffect({std::string(path), std::string(text)}, macros,
                    package.empty() ? IncludeResolver(FindInclude) : findPackaged, ReadText(kPreludePath));
    if (!parsed.mEffect) {
        ReportFailure(parsed.mError);
        return nullptr;
    }

    const std::shared_ptr<EffectModule> module(new EffectModule(std::move(*parsed.mEffect)));
    // The technique points into the module's own description, so it is looked up after the move,
    // and the description must stay as it is from here on.
    module->mTechnique = module->mDescription.FindTechnique(technique);
    if (!module->mTechnique) {
        ReportFailure(std::string(path) + ": there is no technique '" + std::string(technique) + '\'');
        return nullptr;
    }
    return module->DeclareUniforms(device, parameters, !package.empty()) ? module : nullptr;
}

// Entry i of mUniforms and of mPerDrawWidths belongs to uniform i of the description; the later
// methods index all three alike. An early return leaves them short, and Load then drops the
// module.
bool EffectModule::DeclareUniforms(AVirtualDevice& device, AParameterSet& parameters, bool isFromPackage) {
    for (const Declaration& declaration : mDescription.mUniforms) {
        const auto fail = [&](const char* message) {
            ReportFailure(mDescription.Describe(declaration.mLocation) + ": " + message);
            return false;
        };

        const std::optional<EValueSource> source = SourceOf(declaration);
        if (!source) return fail("the type does not suit the semantic");
        Uniform& uniform = mUniforms.emplace_back(Uniform{*source});
        mPerDrawWidths.push_back(PerDrawWidthOf(declaration, *source));
        mLit |= source == EValueSource::Lights || source == EValueSource::AmbientLight ||
                source == EValueSource::AmbientReflection || source == EValueSource::DiffuseReflection;
        if (source != EValueSource::Parameter) continue;

        // Taken before Add, the count is the index the new parameter will have: after three
        // parameters it is 3.
        uniform.mParameter = parameters.Count();
        parameters.Add(MakeParameter(declaration, device, isFromPackage));

        if (const std::string_view name = declaration.Text("DefaultSampler"); !name.empty()) {
            const ASamplerState* sampler = AcquireSamplerState(device, InternA(name));
            if (!sampler) return fail("there is no sampler state of that name");
            uniform.mSampler = sampler->Desc();
        }
        if (!declaration.Text("Macro").empty()) {
            if (uniform.mParameter >= ParameterValues::kMaskedSlots)
                return fail("declare parameters with a Macro first");
            mSwitchMask |= uint64_t{1} << uniform.mParameter;
        }
    }
    return true;
}

// Gives -1 for a name that is not declared, which the bindings carry on as no parameter.
int EffectModule::ParameterNamed(std::string_view name) const {
    const auto found = std::ranges::find(mDescription.mUniforms, name, &Declaration::mName);
    return found == mDescription.mUniforms.end() ? -1 : mUniforms[found - mDescription.mUniforms.begin()].mParameter;
}

std::vector<ShaderMacro> EffectModule::MacrosFor(const VariantKey& key) const {
    std::vector<ShaderMacro> macros = key.Macros();
    for (size_t i = 0; i < mUniforms.size(); ++i) {
        const int parameter = mUniforms[i].mParameter;
        // Shifts first and then masks: switches 5 define the macros of parameters 0 and 2. The
        // bound comes before the shift, as the mask has no bit for later parameters.
        if (parameter >= 0 && parameter < ParameterValues::kMaskedSlots && (key.mSwitches >> parameter & 1))
            macros.push_back({std::string(mDescription.mUniforms[i].Text("Macro")), {}});
    }
    return macros;
}

AVertexFormat* EffectModule::RequiredFormat(uint64_t switches) const {
    // Looks without the lock first. The acquire pairs with the release below, so a reader that
    // sees a format sees all of its fields and the older ones behind it.
    for (const KnownFormat* known = mNewestFormat.load(std::memory_order_acquire); known; known = known->older)
        if (known->switches == switches) return known->format.Get();

    const std::lock_guard lock(mFormatMutex);
    // Another thread may have added the format between the first look and the lock.
    for (const KnownFormat& known : mFormats)
        if (known.switches == switches) return known.format.Get();

    // The switches alone reach the generator; the key's other fields keep their defaults, so the
    // format does not depend on the state of a draw.
    const ShaderGenerator generator(mDescription, MacrosFor({.mSwitches = switches}), mPerDrawWidths);
    std::vector<const Declaration*> attributes;
    for (const Declaration& attribute : mDescription.mAttributes)
        if (generator.Declares(attribute)) attributes.push_back(&attribute);

    // Readers hold addresses of these entries, so the container must not move them as it grows.
    // Relaxed is enough for reading the head, since writers hold the mutex.
    mFormats.push_back({switches, MakeVertexFormat(attributes), mNewestFormat.load(std::memory_order_relaxed)});
    mNewestFormat.store(&mFormats.back(), std::memory_order_release);
    return mFormats.back().format.Get();
}

// The lock is held through the compile, so two threads do not build one variant twice, but others
// wait for it. The reference is used after the lock is gone, so variants must stay where they are
// and unchanged once returned.
const EffectVariant& EffectModule::Variant(AVirtualDevice& device, const VariantKey& key) const {
    const std::lock_guard lock(mVariantMutex);
    if (const auto known = std::ranges::find(mVariants, key, &EffectVariant::mKey); known != mVariants.end())
        return *known;

    std::vector<PreparedPass> passes;
    if (const auto ahead = std::ranges::find(mVariantsAhead, key, &PreparedVariant::mKey);
        ahead != mVariantsAhead.end()) {
        // Takes over the programs made ahead, the same objects that were given to the device. The
        // entry is erased, so if the compile below throws, the next attempt prepares anew.
        passes = std::move(ahead->mPasses);
        mVariantsAhead.erase(ahead);
    } else {
        passes = Prepare(key);
    }

    EffectVariant& variant = mVariants.emplace_back(EffectVariant{key});
    try {
        for (const PreparedPass& pass : passes) {
            std::optional<CompiledPass> compiled = Compile(device, pass);
            if (!compiled) {
                // One failed pass voids the variant. It stays in the list without passes, so later
                // calls find it and neither compile nor report again.
                variant.mPasses.clear();
                break;
            }
            variant.mPasses.push_back(std::move(*compiled));
        }
    } catch (...) {
        // Out of memory, here or on the device's thread: a later draw tries again rather than finding half a variant.
        mVariants.pop_back();
        throw;
    }
    return variant;
}

void EffectModule::CompileAhead(AVirtualDevice& device, const VariantKey& key) const {
    const std::lock_guard lock(mVariantMutex);
    if (std::ranges::find(mVariants, key, &EffectVariant::mKey) != mVariants.end() ||
        std::ranges::find(mVariantsAhead, key, &PreparedVariant::mKey) != mVariantsAhead.end())
        return;

    // The prepared passes are kept because Variant must later compile these very program objects
    // to gain from the early start.
    PreparedVariant& ahead = mVariantsAhead.emplace_back(PreparedVariant{key, Prepare(key)});
    // A pass with too many textures is not started; Compile reports it once a draw needs it.
    for (const PreparedPass& pass : ahead.mPasses)
        if (pass.mTextures.size() <= kMaxTextureUnits) device.CompileAhead(pass.mProgram);
}

std::vector<EffectModule::PreparedPass> EffectModule::Prepare(const VariantKey& key) const {
    const ShaderGenerator generator(mDescription, MacrosFor(key), mPerDrawWidths);
    std::vector<PreparedPass> passes;
    passes.reserve(mTechnique->mPasses.size());
    for (const PassDescription& pass : mTechnique->mPasses)
        passes.push_back(Prepare(generator, pass));
    return passes;
}

EffectModule::PreparedPass EffectModule::Prepare(const ShaderGenerator& generator, const PassDescription& pass) const {
    ProgramDesc desc;
    desc.vertex = generator.Source(mDescription.mShaders[pass.mVertex]);
    desc.fragment = generator.Source(mDescription.mShaders[pass.mPixel]);
    if (pass.mGeometry) desc.geometry = generator.Source(mDescription.mShaders[*pass.mGeometry]);

    PreparedPass prepared;
    for (size_t i = 0; i < mUniforms.size(); ++i) {
        const Declaration& declaration = mDescription.mUniforms[i];
        // What the macros leave out of this variant gets neither a place in the program nor a
        // binding.
        if (!generator.Declares(declaration)) continue;

        const std::string name = ShaderGenerator::NameInSource(declaration);
        // The paired lists grow together, so a texture's place is its unit and a number's place
        // its uniform index; Compile relies on that to match the device's answer.
        if (declaration.mType->IsTexture()) {
            prepared.mTextures.push_back(i);
            desc.samplers.push_back(name);
        } else if (declaration.mType->IsNumeric()) {
            const auto count = static_cast<uint32_t>(std::max(generator.ArraySize(declaration), 1));
            prepared.mUniforms.push_back(i);
            desc.uniforms.push_back({name, UniformTypeOf(*declaration.mType), count, generator.PerDrawSlot(i)});
        }
    }
    prepared.mProgram = std::make_shared<ShaderProgram>(std::move(desc));
    prepared.mWhere = mDescription.mFiles.front() + ", pass " + pass.mName + ":\n";
    return prepared;
}

std::optional<CompiledPass> EffectModule::Compile(AVirtualDevice& device, const PreparedPass& pass) const {
    if (pass.mTextures.size() > kMaxTextureUnits) {
        ReportFailure(pass.mWhere + "too many textures");
        return std::nullopt;
    }

    CompiledPass compiled{pass.mProgram};
    const ProgramInfo info = device.Compile(compiled.mProgram);
    if (!info.compiled) {
        ReportFailure(pass.mWhere + LocateCompilerLog(info.log, mDescription));
        return std::nullopt;
    }

    // Uniforms that the compiled program does not use are dropped, while the others keep their
    // index: if 1 of 0, 1 and 2 is inactive, bindings for 0 and 2 remain.
    for (uint32_t i = 0; i < pass.mUniforms.size(); ++i)
        if (info.activeUniforms[i])
            compiled.mUniforms.push_back(BindUniform(pass.mUniforms[i], i, compiled.mProgram->UniformSize(i)));
    // Units are likewise left unchanged, gaps included.
    for (int unit = 0; unit < std::ssize(pass.mTextures); ++unit)
        if (info.activeSamplers[unit]) compiled.mTextures.push_back(BindTexture(pass.mTextures[unit], unit));
    return compiled;
}

UniformBinding EffectModule::BindUniform(size_t declaration, uint32_t uniform, uint32_t bytes) const {
    UniformBinding binding = BindValue(declaration, uniform, bytes);
    // FollowsOf looks at the parameter of a reflection, so the binding must be filled first.
    binding.mFollows = FollowsOf(binding);
    return binding;
}

UniformBinding EffectModule::BindValue(size_t declaration, uint32_t uniform, uint32_t bytes) const {
    const Uniform& known = mUniforms[declaration];
    const Declaration& declared = mDescription.mUniforms[declaration];
    // For these sources the parameter is the colour to reflect rather than the uniform's own
    // value; -1 makes the binder use the light itself.
    if (known.mSource == EValueSource::AmbientReflection || known.mSource == EValueSource::DiffuseReflection)
        return {known.mSource, uniform, bytes, ParameterNamed(declared.Text("Reflectance"))};
    if (known.mSource != EValueSource::Parameter)
        return {known.mSource, uniform, bytes, ParameterNamed(declared.Text("Texture"))};

    // A `Size` annotation may make the uniform longer than the slot that holds its value.
    const auto slotBytes = static_cast<uint32_t>(declared.ElementCount() * declared.mType->mComponents * sizeof(float));
    // A float4 with three elements has a slot of 48 bytes. If the uniform has five, 80 bytes, 48
    // are sent, and Bind does not read past the slot.
    return {known.mSource, uniform, std::min(bytes, slotBytes), known.mParameter};
}

TextureBinding EffectModule::BindTexture(size_t declaration, int unit) const {
    const Uniform& known = mUniforms[declaration];
    const Declaration& declared = mDescription.mUniforms[declaration];
    // Clamped as a double, before the conversion, so that an Index below 0 or past the last shadow
    // still gives a valid one.
    const double shadow = std::clamp<double>(declared.Number("Index"), 0, LightingShape::kMaxShadows - 1);
    const int index = known.mSource == EValueSource::Parameter ? known.mParameter : static_cast<int>(shadow);
    return {known.mSource, unit, index, ParameterNamed(declared.Text("Sampler")), known.mSampler};
}

} // namespace QEL::Devices
