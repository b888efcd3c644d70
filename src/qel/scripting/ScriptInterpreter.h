#pragma once

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/ASwapChain.h>
#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Devices {
class AFragment;
class ARenderEffect;
class ARenderer;
class ASamplerState;
class ExtendedStateSetter;
class IRenderCamera;
class TextureInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

class ScriptFragment;

/// Off: "SetEffect" looks for a path with an extension as it does for a base name, in the package and compiled first.
extern bool gDoLoadEffects;

/// What separates the elements of a list in a command's text, and a variable from its property.
inline constexpr std::wstring_view gSeparators = L",";
inline constexpr std::wstring_view gDot = L".";

enum class EScriptErrorID {
    InvalidArgument = 0,
    AcquireTarget = 1,
    SetTarget = 2,
    LoadEffect = 3,
    FragmentEffect = 4,
    Unavailable = 5, ///< An object cannot be made, or a request is not supported.
};

struct ScriptError {
    EScriptErrorID id = EScriptErrorID::InvalidArgument;
    KString message;
    /// Of the script whose command failed, and that command with its position: "1:SetEffect( a, b)".
    const UString* fragmentName = nullptr;
    KString location;
};

/// What to clear, and to what. Without flags, whatever has a value is cleared; a missing value is zero.
struct ScriptClear {
    std::optional<vec4f> color;
    std::optional<float> depth;
    std::optional<int> stencil;
    std::optional<EClearFlags> flags;
};

/// Draws frames by running fragments: command scripts, procedural fragments, and graphs of them. It is the context that
/// they are run with, and keeps what lasts from one command to the next. For one thread at a time.
///
///     ScriptInterpreter interpreter(&context);
///     if (!interpreter.RenderFrame(graph, camera, world, target)) Show(interpreter.LastError());
///
/// docs/scripting.md says what the commands do. Any text that they take may be null.
class ScriptInterpreter {
public:
    using Text = const UString*;

    /// Keeps a reference to the context, which must have a device.
    explicit ScriptInterpreter(ADrawContext* context);
    ScriptInterpreter(const ScriptInterpreter&) = delete;
    ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;
    virtual ~ScriptInterpreter();

    ADrawContext& DrawContext() const { return *mContext; }
    AVirtualDevice& VirtualDevice() const { return *mDevice; }

    // Frames.

    /// Runs a fragment, then gives back the targets that it acquired under local names. False when it fails, and with a
    /// report when it is of a kind that this interpreter does not run, or when it runs out of memory (LastError then
    /// says "out of memory").
    bool RenderFragment(AFragment* fragment);
    /// The same within a frame of the device. An exception is reported, and answers false.
    bool RenderFrame(AFragment* fragment);

    /// Sets the inputs "camera", "world", "final" and "finalDesc", as far as the fragment has them. Null sets nothing.
    static void SetupRender(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target);
    bool RenderFragment(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target);
    bool RenderFrame(AFragment* fragment, IRenderCamera* camera, IWorld* world, ATarget* target);

    void BeginFrame();
    void EndFrame();

    /// Makes the running command, and with it the run, fail. Nothing goes to the report handler.
    void ReportError(EScriptErrorID id, KString message);
    /// Makes the run fail for want of memory, asking for none unless it is there.
    void NoteOutOfMemory() noexcept;
    /// Since the last command or `RenderFragment` began.
    bool HasError() const { return mHasError; }
    const ScriptError& LastError() const { return mError; }

    // Variables. All are lent.

    /// Their names begin with "::".
    AParameterSet& Globals() { return mGlobals; }
    /// Declares the standard agent lists and "::gLODStrategy", as the constructor does; for use after "ReleaseAll".
    void InitializeAll();

    /// The innermost running script and its variables; null when none runs.
    ScriptFragment* CurrentFragment() const { return mRun.fragment; }
    AParameterSet* Locals() const;

    /// "::name" is a global, "@name" an input or else an output of the running script, anything else one of its
    /// locals. The last two may be followed by a property, as in "@final.width". Null when there is none.
    AParameter* FindParam(Text name);
    /// A snapshot, refreshed by every call.
    AParameter* FindPropertyOfParam(const AParameter* parameter, Text property);

    /// A global or a local, by its name. Null for a local while no script runs, and unless `noCheck`, for a name that
    /// is taken.
    AParameter* AddNewParam(Text name, EParameterType type, bool noCheck = false);
    void AddCamera(Text name, IRenderCamera* camera);
    void AddWorld(Text name, IWorld* world);

    /// From the parameter that `text` names, or else from the text itself. False when that does not suit its type.
    bool SetParameter(AParameter& target, Text text);
    /// From `source` when there is one, else from `text`; `flag` is not used. False for a null target.
    bool SetParameter(AParameter* target, Text text, const AParameter* source, bool flag = true);
    /// From `source`; the form for callers that hold parameters, not names.
    bool SetParameterLC(AParameter* target, const AParameter* source) { return SetParameter(target, ""_id, source); }
    /// Into the variable that `variable` names, if it has the type of `source`; `flag` is not used. A list of strings
    /// leaves a string variable as it is and answers true.
    bool GetParameterValue(const AParameter* source, Text variable, bool flag = true);
    /// False unless the types are the same, or a string goes into a list of strings.
    static bool CopyParameter(AParameter& target, const AParameter& source);

    // The value of the parameter that `text` names, or else of the text itself. Nothing for null, and with a warning
    // for a text that is no such value.

    Text GetStringFromParameter(Text text);
    std::optional<bool> GetBoolFromParameter(Text text);
    std::optional<int> GetIntFromParameter(Text text);
    std::optional<unsigned> GetUIntFromParameter(Text text);
    std::optional<unsigned char> GetUCharFromParameter(Text text);
    std::optional<float> GetFloatFromParameter(Text text);
    std::optional<vec4f> GetFloat4FromParameter(Text text);

    // Literals. Numbers are decimal, without exponent, and negative if they have a minus anywhere; "" is 0.

    static std::optional<int> ConvertInt(std::wstring_view text);
    static std::optional<float> ConvertFloat(std::wstring_view text);
    static std::optional<bool> ConvertBool(std::wstring_view text);
    /// From a list between commas. Elements that it has no number for keep their values.
    static bool ConvertIntCSL(std::wstring_view text, std::span<int> numbers);
    static bool ConvertFloatCSL(std::wstring_view text, std::span<float> numbers);
    static std::vector<Text> ConvertStringCSL(std::wstring_view text);
    /// "name.property" into its two names; false when the part before the dot is empty or a number, as in "0.5".
    /// Without a dot, the whole text is the base and the property is null. A second dot and what follows are ignored.
    static bool ConvertDotName(std::wstring_view text, Text& base, Text& property);

    // The commands. These do their work at once: it is a script that leaves them out in a skipped block.

    void Declare(Text name, Text type, Text value);
    void SetParameter(Text name, Text value);
    void EvaluateParameter(Text input, Text force);
    void GetCapability(Text capability, Text variable);
    void Call(Text name, Text arg0, Text arg1, Text arg2);

    void If(Text condition) { OpenBlock(condition, true); }
    void IfNot(Text condition) { OpenBlock(condition, false); }
    void Else();
    void EndIf();
    bool IsSkipping() const { return mRun.isSkipping; }

    void AcquireTarget(Text name, Text format, Text size, Text scale, Text multisampling, Text paging);
    void AssignTarget(Text name, Text source, Text format, Text size, Text scale, Text multisampling);
    void ReleaseGlobalTargets(Text patterns);
    void ReleaseLocalTargets();
    void ReleaseAll();
    /// "*" stands for any run of characters.
    static bool DoesMatch(std::wstring_view subject, std::wstring_view pattern);

    void SetTarget(int index, Text name, EStereoActiveEye eye) { SetTargetImp(index, FindParam(name), eye); }
    void SetTargetImp(int index, const AParameter* target, EStereoActiveEye eye);
    /// For the picture of one eye.
    void SetTargetLC(int index, const AParameter* target) { SetTargetImp(index, target, EStereoActiveEye::Mono); }
    void SetDepthStencil(Text name) { SetDepthStencilImp(FindParam(name)); }
    /// Null, or a parameter without a target, chooses the interpreter's own depth target.
    void SetDepthStencilImp(const AParameter* target);
    void SetDepthStencilLC(const AParameter* target) { SetDepthStencilImp(target); }
    /// Binds the chosen targets, with a depth target of the interpreter's own if the chosen one does not fit.
    /// Clearing and rendering do this by themselves. False after a script error.
    bool ActivateTargets();
    static bool TargetsAreCompatible(const ATarget* depth, const ATarget* color);

    void Clear(const ScriptClear& clear);
    void ClearLC(const AParameter& color, float depth, int stencil, EClearFlags flags);
    /// (left, top, right, bottom), as fractions of target 0.
    void ClearRegion(const ScriptClear& clear, const vec4f& corners);
    void CopyDepthStencil(Text destination, Text source);

    /// (x, y, width, height), as fractions of target 0.
    void SetViewport(const vec4f& rectangle);
    void SetScissorRect(const vec4f& rectangle);
    void SetCamera(Text name, int index);
    void SetDrawMethod(Text name);
    void SetState(Text, Text state);
    void SetStateCommand(Text command, Text setter, Text parameter, Text value, Text index);

    void SetEffect(Text name, Text path, Text technique, Text macros);
    void SetFragmentEffect(Text name, Text fragment, Text);
    void RestoreOverrideEffect();
    void SetEffectParameter(Text effect, Text name, Text value, Text deviceKind);
    void SetTexture(Text effect, Text name, Text sampler, Text texture, Text deviceKind);
    /// The device's sampler state of that name, and a new variable of the name that holds it; each null when there is
    /// none to be had.
    void AcquireAndAddSamplerState(ASamplerState*& sampler, Text name, AParameter*& variable);
    /// Adds those of a list such as "A=1, B", where a name or a value may stand for a variable's value.
    void ParseShaderMacros(Text list, std::vector<ShaderMacro>& macros);
    /// Adds "CLIPPING" while the context has an enabled clipping plane.
    void ApplySystemShaderMacros(std::vector<ShaderMacro>& macros) const;

    /// A clone from the class factory; null when that has no renderer of the name.
    virtual AutoPtr<ARenderer> AcquireRenderer(Text className);
    void SetRenderer(Text name, Text configuration);
    void SetRenderParameter(Text renderer, Text name, Text value);
    void GetRenderParameter(Text renderer, Text name, Text variable);
    void Render(Text what, Text useDefaultStates);

private:
    friend class ScriptFragment;

    /// What each run of a script has for itself, also when it is nested in another.
    struct RunState {
        ScriptFragment* fragment = nullptr;

        int blockDepth = 0;
        /// The depth of the outermost block that was opened while skipping.
        std::optional<int> deadBlockDepth;
        bool isSkipping = false;
        /// A state block was reused, so its edits are skipped up to its commit.
        bool isReusingStates = false;

        /// The script's own, as fractions of target 0.
        std::optional<_Box2> scissor;
        /// The device's rectangles when the run began, and the size of the target that they were for: the whole
        /// target when it had none. The run ends with them, rescaled to the target that it leaves bound.
        _Box2 outerScissor{0, 0, 1, 1};
        _Box2 outerViewport{0, 0, 1, 1};
        vec2f outerArea{1, 1};
    };

    class ScopedRun {
    public:
        ScopedRun(ScriptInterpreter& interpreter, ScriptFragment& fragment);
        ScopedRun(const ScopedRun&) = delete;
        ScopedRun& operator=(const ScopedRun&) = delete;
        ~ScopedRun();

    private:
        ScriptInterpreter& mInterpreter;
        const RunState mCaller;
    };

    std::optional<bool> RunFragment(AFragment* fragment);
    void ReportInvalidParameter() { ReportError(EScriptErrorID::InvalidArgument, L"Invalid parameter."); }
    void OpenBlock(Text condition, bool runsWhen);

    /// Null unless the variable holds a `T`.
    template <class T>
    T* FindObject(Text name) {
        const AParameter* variable = FindParam(name);
        return variable ? variable->AsObject<T>() : nullptr;
    }
    AParameter* FindOrCloneObject(Text name);
    Text ThroughInput(Text text);
    Text ResolveConfiguration(Text text);
    const AParameter* InputWithValue(Text name) const;

    std::optional<TargetDesc> DescribeTarget(Text format, Text size, Text scale, Text multisampling, Text paging);
    std::optional<vec2i> ReadTargetSize(const ATarget* model, Text size, Text scale);
    void ReleaseGlobalTarget(int index);
    void ReleaseOwnedGlobals();
    void ReleaseAutoDepth();
    bool ReplaceDepthTarget();
    _Box2 OuterScissor() const;
    void ActivateScissor();
    bool PrepareClear(const ScriptClear& clear);

    void OverrideEffect(EffectInstance* instance);
    void UseEffect(Text name, EffectInstance* instance);
    void UseNewInstance(Text name, ARenderEffect& effect);
    void ForgetInstance(Text name);
    void SetEffectValue(Text effect, Text name, Text text, const AParameter* value, bool mustExist);
    AParameter* FindOrAcquireSampler(Text name);
    AutoPtr<TextureInstance> FindOrLoadTexture(Text name, ASamplerState* sampler);
    bool IsOtherDevice(Text kind) const;

    bool NewRenderer(AParameter& variable, Text className, Text configuration);
    void ForwardRendererInputs(Text name);
    void RenderQuad(Text useDefaultStates);
    void RenderScene(const AParameter* scene);

    void EditState(ExtendedStateSetter& setter, Text operation, Text value, Text index);
    void EditStencilFace(Text variable, const _SStencilOperation& current, Text field, Text value);
    void CommitStates(ExtendedStateSetter& setter);

    const AutoPtr<ADrawContext> mContext;
    const AutoPtr<AVirtualDevice> mDevice;

    AParameterSet mGlobals;
    AParameterSet mProperties;
    /// The locals whose targets go back at the end of the run.
    AParameterSet mLocalTargets;

    /// The colour targets that the script has chosen; the depth target is the one in `mDepthStencil`.
    TargetBinding mTargets;
    const AutoPtr<AParameter> mDepthStencil;
    AutoPtr<ATarget> mAutoDepth;

    AutoPtr<ARenderer> mRenderer;
    AutoPtr<EffectInstance> mEffect;
    /// The context's override effect when `RenderFragment` began.
    AutoPtr<EffectInstance> mOuterEffect;

    RunState mRun;
    bool mHasError = false;
    ScriptError mError;
};

/// The type that "Declare" makes of a name; `None` when it is no type.
EParameterType stringToParamType(const UString* name);

/// The name of the variable that keeps the texture loaded from `path`.
const UString* PathToParameterName(const UString* path);

} // namespace QEL::Graphics
