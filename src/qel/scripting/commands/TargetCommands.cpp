// Acquiring, binding and clearing targets.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/commands/Literals.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/StandardParameters.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

using Type = EParameterType;

// Lets a script name a format by example. A variable with a target gives that target's format, an
// empty target variable the format of the absent target, and an enum its number. Any other type
// yields Unknown.
EFormat FormatFrom(const AParameter& parameter) {
    if (const ATarget* target = TargetOf(&parameter)) return target->Format();
    if (parameter.Type() == Type::Target) return kAbsentTarget.format;
    return parameter.Type() == Type::Enum ? static_cast<EFormat>(parameter.AsInt()) : EFormat::Unknown;
}

void CopySampling(const ATarget* source, TargetDesc& desc) {
    if (!source) return;
    desc.multiSampleType = source->MultiSampleType();
    desc.multiSampleQuality = source->MultiSampleQuality();
}

/// Whatever the paging.
bool Serves(const ATarget* target, TargetDesc wanted) {
    if (!target || !target->IsReady()) return false;
    // The description came by value, so overwriting its paging with the target's own makes the
    // comparison below ignore that field without touching the caller's copy.
    wanted.paging = target->Desc().paging;
    return target->Desc() == wanted;
}

/// Empties the variable. Only a target that the script acquired into it goes back to the device; one that it merely
/// names, such as the host's, stays with its owner.
void GiveBack(AParameter& variable) {
    // The order matters: the target is a bare pointer here and the variable may hold the last
    // reference, so the release comes before ClearValue. Dropping the tag at the end keeps a
    // second call from releasing anything.
    ATarget* target = TargetOf(&variable);
    if (target && variable.OwnerTag() == ScriptOwnerTag()) target->ReleaseToCache();
    variable.ClearValue();
    variable.OwnerTag(nullptr);
}

// Without explicit flags, the values that are present decide: a color and a depth give Color and
// Depth, not Stencil. Explicit flags replace that result entirely, so they can also name a part
// that has no value; the callers then clear it with zero.
EClearFlags FlagsOf(const ScriptClear& clear) {
    EClearFlags given = EClearFlags::None;
    SetFlags(given, EClearFlags::Color, clear.color.has_value());
    SetFlags(given, EClearFlags::Depth, clear.depth.has_value());
    SetFlags(given, EClearFlags::Stencil, clear.stencil.has_value());
    return clear.flags.value_or(given);
}

void ClearLocalsAround(ScriptFragment& fragment) {
    const FragmentGraph* graph = fragment.Parent();
    // A fragment outside any graph has no neighbours, so just its own locals go. Otherwise the
    // loop below climbs to the outermost graph and clears the locals of the script fragments
    // listed there.
    if (!graph) return fragment.Locals().Clear();

    while (graph->Parent())
        graph = graph->Parent();
    for (const AutoPtr<AFragment>& member : graph->GetFragments())
        if (auto* script = InterfaceCast<ScriptFragment>(member.Get())) script->Locals().Clear();
}

} // namespace

/// Nothing for a text that is neither a variable nor numbers.
std::optional<vec2i> ScriptInterpreter::ReadTargetSize(const ATarget* model, Text size, Text scale) {
    // A missing or empty size takes that of the model, a name takes the size its variable gives,
    // and anything else has to parse as two integers.
    vec2i pixels;
    if (!NullIfEmpty(size))
        pixels = Truncated(SizeOf(model));
    else if (const AParameter* source = FindParam(size))
        pixels = TargetSizeFrom(*source);
    else if (!ConvertIntCSL(size->View(), {pixels.Data(), 2}))
        return std::nullopt;

    // Both factors start at 1, so a scale variable that is not a Float2 leaves the size unscaled
    // instead of failing.
    vec2f factors(1, 1);
    if (const AParameter* source = FindParam(scale))
        factors = source->Type() == Type::Float2 ? source->AsFloat2() : factors;
    else if (!ConvertFloatCSL(TextOf(scale), {factors.Data(), 2}))
        return std::nullopt;

    // The fraction is cut off after scaling: 801 by 600 with factors 0.5 and 0.5 gives 400.5 by
    // 300, and so a target of 400 by 300.
    return Truncated({static_cast<float>(pixels.x) * factors.x, static_cast<float>(pixels.y) * factors.y});
}

/// A target that gives the format is the model for whatever is left out. Nothing after a report.
std::optional<TargetDesc> ScriptInterpreter::DescribeTarget(Text format, Text size, Text scale, Text multisampling,
                                                            Text paging) {
    const AParameter* formatSource = FindParam(format);
    const ATarget* model = TargetOf(formatSource);
    // A text that names a variable is never tried as a format name; only one that names none goes
    // to the converter.
    const EFormat wanted = formatSource ? FormatFrom(*formatSource) : AFormatConvertor::FromName(format);

    const std::optional<vec2i> pixels = ReadTargetSize(model, size, scale);
    if (!pixels) {
        Sys::Error(L"(AcquireTarget: Invalid size)");
        return std::nullopt;
    }
    // The format is replaced by one that suits the device before the description is complete.
    // AcquireTarget compares this result with the target it already has, so a substituted format
    // still matches on the next run.
    TargetDesc desc{pixels->x, pixels->y, CompatibleTargetFormat(*mDevice, wanted)};

    // Without a text the sampling follows the model, if there is one. With no model the defaults
    // of the description stand.
    if (!NullIfEmpty(multisampling)) {
        CopySampling(model, desc);
    } else if (const AParameter* source = FindParam(multisampling)) {
        CopySampling(TargetOf(source), desc);
        // An enum sets the sample type alone and leaves the quality at its default. For such a
        // variable the copy above did nothing, as it holds no target.
        if (source->Type() == Type::Enum) desc.multiSampleType = source->AsInt();
    } else if (ConvertBool(multisampling->View()) == true) {
        // Reached only by a literal that reads as true. A literal that is false, or that cannot be
        // read as a boolean, passes and leaves the default sampling.
        ReportError(EScriptErrorID::Unavailable, L"Only turning off MSAA is supported.");
        return std::nullopt;
    }

    if (!NullIfEmpty(paging))
        desc.paging = model && model->IsPaging();
    else if (const AParameter* source = FindParam(paging))
        desc.paging =
            TargetOf(source) ? TargetOf(source)->IsPaging() : source->Type() == Type::Bool && source->AsBool();
    else
        desc.paging = ConvertBool(paging->View()).value_or(false);
    return desc;
}

void ScriptInterpreter::AcquireTarget(Text name, Text format, Text size, Text scale, Text multisampling, Text paging) {
    if (!name) return ReportError(EScriptErrorID::InvalidArgument, L"Target name should not be NULL.");
    // The asterisk is refused because ReleaseGlobalTargets treats it as a wildcard; a target with
    // one in its name could not be singled out there.
    if (!NullIfEmpty(name) || IsInputName(name) || name->View().find(L'*') != KString::npos)
        return ReportError(EScriptErrorID::InvalidArgument, Format(L"Invalid target name:%s", name));

    const std::optional<TargetDesc> desc = DescribeTarget(format, size, scale, multisampling, paging);
    if (!desc) return;

    const auto fail = [&] { ReportError(EScriptErrorID::AcquireTarget, L"Failed to acquire target."); };
    AParameter* variable = FindParam(name);
    if (!variable) variable = AddNewParam(name, Type::Target, true);
    if (!variable || variable->Type() != Type::Target) return fail();
    // A target that still fits is kept along with its contents and its owner tag, so a script that
    // runs again with the same arguments does not go back to the cache.
    if (Serves(TargetOf(variable), *desc)) return;

    // The old target returns to the cache before the new one is requested, so the two are not held
    // at once. If the request then fails, the variable stays behind, empty and without an owner.
    GiveBack(*variable);
    const AutoPtr<ATarget> target = mDevice->Targets().AcquireTarget(*desc);
    if (!target) return fail();

    variable->AsObject(target);
    // GiveBack releases a target only under this tag, so without it the target would never return
    // to the cache through the variable. Locals are also listed for ReleaseLocalTargets, once each
    // even if acquired again; globals are found through mGlobals.
    variable->OwnerTag(ScriptOwnerTag());
    if (!IsGlobalName(name) && !mLocalTargets.Contains(variable)) mLocalTargets.Add(variable);
}

void ScriptInterpreter::AssignTarget(Text name, Text source, Text format, Text size, Text scale, Text multisampling) {
    const auto refuse = [&](const wchar_t* message) { ReportError(EScriptErrorID::InvalidArgument, message); };
    if (!name || IsGlobalName(name)) return refuse(L"Invalid destTargetName.");
    if (!IsInputName(source) && !IsGlobalName(source)) return refuse(L"Invalid srcTargetName.");

    const AParameter* original = FindParam(source);
    if (original && original->Type() != Type::Target) return refuse(L"Invalid source target type.");

    AParameter* variable = FindParam(name);
    // With no target in the source, the script gets one of its own from the other arguments. An
    // untagged target is cleared first because AcquireTarget would otherwise keep it whenever its
    // description fits.
    if (!TargetOf(original)) {
        // What an earlier run assigned is somebody else's: it must neither be drawn into nor given back.
        if (TargetOf(variable) && !IsInputName(name) && !variable->OwnerTag()) variable->ClearValue();
        return AcquireTarget(name, format, size, scale, multisampling, nullptr);
    }

    if (!variable) variable = AddNewParam(name, Type::Target, true);
    // The variable now shares the source's target. CopyParameter drops the owner tag when the
    // target changes, so the release methods leave this one alone.
    if (variable) CopyParameter(*variable, *original);
}

bool ScriptInterpreter::DoesMatch(std::wstring_view subject, std::wstring_view pattern) {
    const std::size_t first = pattern.find(L'*');
    // Without an asterisk the whole name has to be equal. Otherwise the text before the first
    // asterisk must open the subject, the text after the last must close it, and the pieces
    // between must occur in order.
    if (first == pattern.npos) return subject == pattern;

    const std::size_t last = pattern.rfind(L'*');
    const std::wstring_view head = pattern.substr(0, first);
    const std::wstring_view tail = pattern.substr(last + 1);
    if (!subject.starts_with(head)) return false;

    // What has matched is cut off, so no character counts twice: for ab*ba and aba, only a is left
    // after the head, and the tail ba fails. For a*b*c and a1b2c, the rest shrinks to 1b2c, then
    // 2c, which ends in c.
    subject.remove_prefix(head.size());
    for (const std::wstring_view piece : Tokens(pattern.substr(first, last - first), L"*")) {
        // Taking the leftmost occurrence leaves the longest rest for the pieces that follow, so no
        // other choice needs to be tried.
        const std::size_t position = subject.find(piece);
        if (position == subject.npos) return false;
        subject.remove_prefix(position + piece.size());
    }
    return subject.ends_with(tail);
}

void ScriptInterpreter::ReleaseGlobalTargets(Text patterns) {
    for (const std::wstring_view pattern : Tokens(NullIfEmpty(patterns) ? patterns->View() : L"*", gSeparators)) {
        bool hasMatched = false;
        // Runs backwards because ReleaseGlobalTarget may remove the entry at this index; going
        // forwards would skip the one that moves into its place.
        for (int index = mGlobals.Count() - 1; index >= 0; --index) {
            const AParameter& global = *mGlobals[index];
            if (global.Type() != Type::Target || !DoesMatch(TextOf(global.Name()), pattern)) continue;

            ReleaseGlobalTarget(index);
            hasMatched = true;
        }

        // A pattern with a wildcard may well match nothing, so only an exact name that was not
        // found is worth a warning. The missing patterns argument becomes a lone asterisk and
        // releases every global target.
        if (!hasMatched && pattern.find(L'*') == pattern.npos)
            Sys::Warning(Format(L"The following target is not released: %s", pattern));
    }
}

void ScriptInterpreter::ReleaseGlobalTarget(int index) {
    AParameter& global = *mGlobals[index];
    // The automatic depth target can also sit in this variable. It is released through its own
    // member, so that mAutoDepth does not go on holding a target that the variable no longer
    // shows.
    if (mAutoDepth && mAutoDepth == TargetOf(&global)) ReleaseAutoDepth();

    GiveBack(global);
    // The depth stencil variable is emptied but keeps its place, since other methods reach it
    // through mDepthStencil. After a removal the reference above must not be used any more.
    if (mDepthStencil != &global) mGlobals.RemoveAt(index);
}

void ScriptInterpreter::ReleaseOwnedGlobals() {
    // The variables stay declared and those without the script's tag keep their values. Only what
    // the script acquired is given back.
    for (const AutoPtr<AParameter>& global : mGlobals)
        if (global->OwnerTag() == ScriptOwnerTag()) GiveBack(*global);
}

void ScriptInterpreter::ReleaseLocalTargets() {
    // The tag is checked again because a listed variable may since have been assigned a target
    // that belongs to somebody else.
    for (const AutoPtr<AParameter>& local : mLocalTargets)
        if (local->OwnerTag() == ScriptOwnerTag()) GiveBack(*local);
    mLocalTargets.Clear();
}

void ScriptInterpreter::ReleaseAutoDepth() {
    // The member is null before the release starts, while the temporary keeps the target alive
    // until the call is over. A second call finds nothing to do.
    if (mAutoDepth) std::exchange(mAutoDepth, nullptr)->ReleaseToCache();
}

void ScriptInterpreter::ReleaseAll() {
    // Targets go back first, while the variables that hold them and their owner tags still exist.
    // Clearing the sets earlier would lose track of what the script has to return.
    ReleaseOwnedGlobals();
    ReleaseLocalTargets();
    mGlobals.Clear();
    mProperties.Clear();

    if (mRun.fragment) ClearLocalsAround(*mRun.fragment);
    mRenderer.Reset();
}

void ScriptInterpreter::SetTargetImp(int index, const AParameter* parameter, EStereoActiveEye eye) {
    const auto fail = [&] { ReportError(EScriptErrorID::SetTarget, L"SetTarget error."); };
    if (index < 0 || index >= std::min(mDevice->Caps().maxSimultaneousTargets, kMaxTargets)) return fail();
    // A null parameter unbinds a target, which is allowed for the higher slots but not for slot 0.
    if (!parameter && index == 0) return fail();

    ATarget* target = TargetOf(parameter);
    // The slot is written before the check, so a variable without a target empties it and is
    // reported as well.
    mTargets.colors[index] = target;
    if (parameter && !target) return fail();

    if (auto* swapChain = InterfaceCast<ASwapChain>(target); swapChain && eye != EStereoActiveEye::NoRequest) {
        // A swap chain without stereo accepts only the mono request. The count below is not raised
        // on this path.
        if (!swapChain->IsStereo() && eye != EStereoActiveEye::Mono) {
            Sys::Warning(L"This is a non-stereo swap chain, must be set to left or right eye!");
            return ReportError(EScriptErrorID::SetTarget, L"Set Active Stereo Buffer error");
        }
        swapChain->ActiveEye(eye);
    }
    // The count reaches up to the highest slot set so far: setting slot 2 after slot 0 makes it 3,
    // with slot 1 in between empty. Unbinding a slot does not lower it.
    mTargets.count = std::max(mTargets.count, index + 1);
}

void ScriptInterpreter::SetDepthStencilImp(const AParameter* parameter) {
    ATarget* target = TargetOf(parameter);
    // Without a target of its own, the script falls back to the automatic depth target, which may
    // be null. Whether the result fits the color target is checked in ActivateTargets.
    mDepthStencil->AsObject(target ? target : mAutoDepth.Get());
}

bool ScriptInterpreter::TargetsAreCompatible(const ATarget* depth, const ATarget* color) {
    return depth && color && depth->IsReady() && SizeOf(depth) == SizeOf(color) &&
           depth->MultiSampleType() == color->MultiSampleType() &&
           depth->MultiSampleQuality() == color->MultiSampleQuality();
}

/// With one that fits target 0, or with none if that is empty.
bool ScriptInterpreter::ReplaceDepthTarget() {
    // The paging is read before the variable is cleared, because that may drop the last reference
    // to the previous target. The new target inherits it.
    const ATarget* previous = TargetOf(mDepthStencil.Get());
    const bool paging = previous && previous->IsPaging();
    mDepthStencil->ClearValue();
    ReleaseAutoDepth();

    const ATarget* color = mTargets.colors[0].Get();
    if (!color) return true;

    mAutoDepth = mDevice->Targets().AcquireTarget(color->Width(), color->Height(), EFormat::D24S8,
                                                  color->MultiSampleType(), color->MultiSampleQuality(), paging);
    mDepthStencil->AsObject(mAutoDepth);
    return mAutoDepth != nullptr;
}

bool ScriptInterpreter::ActivateTargets() {
    // A depth target survives only if it is ready and agrees with target 0 in size and sampling.
    // With no target 0 the answer is false as well, and the replacement then leaves the depth
    // empty and succeeds.
    const bool keepsDepth = TargetsAreCompatible(TargetOf(mDepthStencil.Get()), mTargets.colors[0].Get());
    if (!keepsDepth && !ReplaceDepthTarget()) {
        ReportError(EScriptErrorID::AcquireTarget, L"Failed to acquire target in ScriptInterpreter::Render.");
        return false;
    }

    // The depth goes into a copy, so mTargets keeps just what the script has set.
    TargetBinding binding = mTargets;
    binding.depthStencil = TargetOf(mDepthStencil.Get());
    BindKeepingViewport(*mDevice, binding);

    // A target fresh from the cache may hold old contents, so depth is set to 1 and stencil to 0.
    // The scissor follows last, as it is worked out from the size of the target now bound.
    if (!keepsDepth) ClearTargetRegion(*mDevice, kWholeTarget, EClearFlags::DepthStencil, {}, 1, 0);
    if (mDevice->Target(0)) ActivateScissor();
    return true;
}

/// On the device's target 0.
_Box2 ScriptInterpreter::OuterScissor() const {
    // The rectangle was recorded relative to the outer area, while the bound target may have
    // another size, so it is carried over from the one to the other.
    return Rescaled(mRun.outerScissor, mRun.outerArea, SizeOf(mDevice->Target(0)));
}

/// A script can only narrow the rectangle that it found. One that lies beside that is dropped.
void ScriptInterpreter::ActivateScissor() {
    _Box2 scissor = OuterScissor();
    if (mRun.scissor) {
        // With an outer range of 0 to 800, a script range of 100 to 900 becomes 100 to 800. One of
        // 0 to 2000 adds no limit, so it is reset like an empty intersection, and the outer
        // rectangle applies unchanged.
        const _Box2 common = scissor.Intersection(InPixels(*mRun.scissor, *mDevice->Target(0)));
        if (common.IsEmpty() || common == scissor)
            mRun.scissor.reset();
        else
            scissor = common;
    }
    mDevice->ScissorRect(scissor);
}

bool ScriptInterpreter::PrepareClear(const ScriptClear& clear) {
    const float depth = clear.depth.value_or(0);
    // Activating the targets stands last since it binds and may replace the depth target. A depth
    // outside 0 to 1, or a clear with no flags, ends here without touching the device.
    return depth >= 0 && depth <= 1 && FlagsOf(clear) != EClearFlags::None && ActivateTargets();
}

void ScriptInterpreter::Clear(const ScriptClear& clear) {
    if (!PrepareClear(clear)) return;
    // The device takes the stencil before the depth, while ClearTargetRegion takes the depth
    // first. The two calls look alike but their last arguments must not be swapped.
    mDevice->Clear(FlagsOf(clear), clear.color.value_or(vec4f()), clear.stencil.value_or(0), clear.depth.value_or(0));
}

void ScriptInterpreter::ClearLC(const AParameter& color, float depth, int stencil, EClearFlags flags) {
    // Flags and depth go to the device as given, without the checks in PrepareClear, so the caller
    // answers for their range.
    if (ActivateTargets()) mDevice->Clear(flags, color.AsFloat4(), stencil, depth);
}

void ScriptInterpreter::ClearRegion(const ScriptClear& clear, const vec4f& corners) {
    if (!PrepareClear(clear)) return;
    ClearTargetRegion(*mDevice, {corners.x, corners.y, corners.z, corners.w}, FlagsOf(clear),
                      clear.color.value_or(vec4f()), clear.depth.value_or(0), clear.stencil.value_or(0));
}

void ScriptInterpreter::CopyDepthStencil(Text destination, Text source) {
    if (!destination || !source)
        return ReportError(EScriptErrorID::InvalidArgument, L"Src or Dest target should not be NULL.");

    // Both names have to lead to variables that hold a target at this moment; an empty target
    // variable is reported like an unknown name.
    ATarget* from = TargetOf(FindParam(source));
    ATarget* to = TargetOf(FindParam(destination));
    if (!from || !to) return ReportInvalidParameter();

    if (!mDevice->CopyDepthStencil(from, to))
        ReportError(EScriptErrorID::InvalidArgument, L"Failed to copy depth stencil target");
}

} // namespace QEL::Graphics
