/*
 * Turns line buffers and symbol definitions into drawable output through one active
 * SymbolRenderer. LoadXML and LoadXMLStream parse a definition into a SymbolResource, whose
 * symbolizations the first two Render overloads apply style by style under a primitive budget. The
 * third widens a wrapped line buffer into a mesh and packs it as a RenderItem. They all get their
 * renderer from Renderer(), which creates it on first need, while mActivation guards the choice of
 * renderer and its type.
 */
#include <qel/stylization/engine/StylizationEngine.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/symbols/QrmParser.h>
#include <qel/platform/symbols/SE_StyleVisitor.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/stylization/renderers/ShaderRenderer.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/styles/LineStyle.h>

#include <algorithm>

namespace QEL::Graphics {

using namespace Symbols;

namespace {

// Any type other than these two gives a warning and null. The caller's slot then stays empty, so
// activating such a type again warns again.
AutoPtr<SymbolRenderer> NewRenderer(ERendererType type) {
    if (type == ERendererType::Geometry) return Make<GeometryRenderer>();
    if (type == ERendererType::Shader) return Make<ShaderRenderer>();

    Sys::Warning(L"Renderer type not supported!");
    return nullptr;
}

/// The definition that `parser` read, as one symbol instance drawn along lines; null when it read none.
AutoPtr<SymbolResource> ResourceFrom(QrmParser::SAX2Parser& parser) {
    if (!parser.GetSucceeded()) return nullptr;

    auto instance = std::make_unique<QrmModel::SymbolInstance>();
    instance->AdoptSymbolDefinition(parser.DetachSymbolDefinition());
    instance->SetUsageContext(QrmModel::SymbolInstance::kLineUsage);
    QrmModel::CompositeSymbolization composite;
    // The composite takes over the instance, hence the release. It is a local, so it lives until
    // the conversion has finished reading it.
    composite.GetSymbolCollection()->Adopt(instance.release());

    std::vector<SE_Symbolization*> converted;
    SE_StyleVisitor(nullptr, nullptr).Convert(converted, &composite);
    SymbolResource::List symbolizations;
    for (SE_Symbolization* symbolization : converted) {
        // The visitor hands out raw pointers that belong to this function: each is wrapped so that
        // it is deleted once its contents have been moved into the list.
        const std::unique_ptr<SE_Symbolization> owned(symbolization);
        symbolizations.push_back(std::move(*owned));
    }
    return Make<SymbolResource>(std::move(symbolizations));
}

template <class Char>
AutoPtr<SymbolResource> ParseXMLStream(const Char* text, unsigned length) {
    QrmParser::SAX2Parser parser;
    if (text) parser.ParseString(text, length);
    return ResourceFrom(parser);
}

// Shared by the two overloads that take symbolizations. An empty span succeeds, provided that
// renderer, lines and parameter exist.
bool ApplyAll(StylizationEngine& engine, const LineBuffer* lines, StylizationParameter* parameter,
              std::span<const SE_Symbolization> symbolizations) {
    SymbolRenderer* renderer = engine.Renderer();
    if (!renderer || !lines || !parameter) return false;

    // The engine's limit holds for this call alone: a caller who reuses the parameter keeps its own budget.
    const ScopeGuard restore([parameter, budget = parameter->budget] { parameter->budget = budget; });
    // The smaller limit wins: with a caller's budget of 500 and an engine limit of 200 the styles
    // run under 200, and the guard puts 500 back on every way out, exceptions included.
    parameter->budget = std::min(parameter->budget, engine.MaxPrimitives());
    for (const SE_Symbolization& symbolization : symbolizations) {
        for (const SE_Style& style : symbolization.styles) {
            style.Apply({*lines, *renderer, *parameter});
            // Tested after each style, so the one that goes over has already run; the remaining
            // styles are skipped and nothing is undone here.
            if (parameter->IsOverBudget()) return false;
        }
    }
    return true;
}

/// Null when there is nothing to draw.
AutoPtr<SimpleMesh> Widen(SymbolRenderer& renderer, ADrawContext& context, const LineBuffer& lines,
                          const SE_LineStroke& stroke, bool screenSpace) {
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    // Mappings are collected only for lines that know their sources; otherwise the renderer
    // receives null for them.
    const auto mappings = lines.HasSources() ? Make<LineMappings>() : nullptr;
    renderer.ApplyLineWidth(context, &lines, stroke, vertices, indices, mappings.Get(), screenSpace);
    if (vertices.VertexCount() == 0) return nullptr;

    const auto mesh =
        Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
    // Empty mappings are not attached, so whoever reads the attachment has to expect none.
    if (mappings && !mappings->mRecords.empty()) mesh->SetRefCountedAttachment(LineMappings::AttachmentID(), mappings);
    return mesh;
}

} // namespace

StylizationEngine::StylizationEngine() : mMaxPrimitives(StylizationParameter::kUnlimited) {}

StylizationEngine::~StylizationEngine() = default;

StylizationEngine* StylizationEngine::Current() {
    return InterfaceCast<StylizationEngine>(Sys::StyleEngine());
}

SymbolRenderer* StylizationEngine::CurrentRenderer() {
    StylizationEngine* engine = Current();
    return engine ? engine->Renderer() : nullptr;
}

// Renderer calls this while it holds mActivation, so that mutex must allow the same thread to lock
// it again. A renderer once made stays in its slot and is reused when its type is activated again.
SymbolRenderer* StylizationEngine::ActivateRenderer(ERendererType type) {
    const std::lock_guard lock(mActivation);
    const int slot = int(type);
    // Slot 0 and anything past the array have no renderer of the engine's own: the type is still
    // recorded, but the active renderer becomes null.
    const bool hasSlot = slot > 0 && slot < kRendererSlots;
    if (hasSlot && !mRenderers[slot]) mRenderers[slot] = NewRenderer(type);

    RendererType(type);
    return mpRenderer = hasSlot ? mRenderers[slot].Get() : nullptr;
}

SymbolRenderer* StylizationEngine::Renderer() {
    if (SymbolRenderer* active = mpRenderer) return active;

    const std::lock_guard lock(mActivation);
    // Looked at again under the lock: if two threads both found no renderer above, the first
    // creates it and the second returns that same one here.
    if (mpRenderer || mRendererType == ERendererType::None) return mpRenderer;
    return ActivateRenderer(mRendererType);
}

void StylizationEngine::Renderer(SymbolRenderer* renderer) {
    const std::lock_guard lock(mActivation);
    // An outside renderer is not placed in mRenderers, so those made earlier keep their slots.
    // Recording the type also means that the item-building Render treats it as unshaded, whatever
    // its class.
    RendererType(ERendererType::Outside);
    mpRenderer = renderer;
}

AutoPtr<SymbolResource> StylizationEngine::LoadXML(const wchar_t* path) {
    // The converted path is a temporary that lasts until the inner call returns.
    return path ? LoadXML(QrmModel::UnicodeString::WideCharToMultiByte(path).c_str()) : nullptr;
}

AutoPtr<SymbolResource> StylizationEngine::LoadXML(const char* path) {
    if (!path) return nullptr;

    QrmParser::SAX2Parser parser;
    parser.ParseFile(path);
    return ResourceFrom(parser);
}

AutoPtr<SymbolResource> StylizationEngine::LoadXMLStream(const wchar_t* text, unsigned length) {
    return ParseXMLStream(text, length);
}

AutoPtr<SymbolResource> StylizationEngine::LoadXMLStream(const char* text, unsigned length) {
    return ParseXMLStream(text, length);
}

bool StylizationEngine::Render(const LineBuffer* lines, StylizationParameter* parameter,
                               const std::vector<SE_Symbolization>* symbolizations) {
    return symbolizations && ApplyAll(*this, lines, parameter, *symbolizations);
}

bool StylizationEngine::Render(const LineBuffer* lines, StylizationParameter* parameter,
                               const SE_Symbolization* symbolization) {
    // Wraps the single symbolization as a span of length one, so both overloads obey the same
    // budget rules.
    return symbolization && ApplyAll(*this, lines, parameter, {symbolization, 1});
}

AutoPtr<RenderItem> StylizationEngine::Render(ADrawContext& context, const LineBufferWrapper* wrapper,
                                              SharedMatrix* matrix, bool screenSpace) {
    SymbolRenderer* renderer = Renderer();
    if (!renderer || !wrapper || !wrapper->mLines || !wrapper->mStroke) return nullptr;

    const SE_LineStroke& stroke = wrapper->mStroke->Description();
    const AutoPtr<SimpleMesh> mesh = Widen(*renderer, context, *wrapper->mLines, stroke, screenSpace);
    if (!mesh) return nullptr;

    // A shaded item needs a device to acquire its effect from; without one the shader renderer's
    // mesh goes into a plain item.
    const bool isShaded = mRendererType == ERendererType::Shader && context.VirtualDevice();
    const AutoPtr<RenderItem> item = isShaded ? AutoPtr<RenderItem>(Make<ShaderRendererItem>()) : Make<RenderItem>();
    const auto effect = isShaded ? renderer->AcquireEffectInst(*context.VirtualDevice(), stroke) : nullptr;

    // Copied first, so that the settings below prevail over those of the source item.
    if (wrapper->mSourceItem) item->Copy(*wrapper->mSourceItem);
    // The wrapper's effect steps in both for unshaded items and when the renderer supplies no
    // effect.
    item->EffectInst(effect ? effect.Get() : wrapper->mEffect.Get());
    item->RenderGeometry(mesh.Get());
    item->WorldMatrix(matrix);
    item->IgnoreParentTransform(true);
    return item;
}

} // namespace QEL::Graphics
