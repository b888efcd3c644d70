#include <qel/platform/devices/effects/stock/StockEffects.h>

#include <qel/platform/devices/effects/ShaderEffect.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/DepthMapEffectInstance.h>
#include <qel/platform/devices/effects/stock/LayeredEffect.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>

namespace QEL::Devices {
namespace {

template <class Instance>
AutoPtr<ARenderEffect> Load(AVirtualDevice& device, const std::string& file, std::vector<ShaderMacro> macros = {}) {
    const auto makeInstance = [](ARenderEffect& effect) -> AutoPtr<EffectInstance> { return Make<Instance>(effect); };
    const auto effect = Make<ShaderEffect>(device, makeInstance);
    const std::string path = "effects/stock/" + file;
    // Many users only make instances and hand them on (as line lists to a vector output, say), and the first draw waits
    // for the compile anyway, so nothing else does; a failure is reported at that draw, like that of any variant.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the stock effects are built in.
    const std::string_view text = FindEmbeddedFile(path).value();
    return effect->Load(text, ":/" + path, macros, {}, ShaderEffect::ECompile::Ahead) ? effect : nullptr;
}

} // namespace

AutoPtr<ARenderEffect> MakeStockEffect(AVirtualDevice& device, const UString* name) {
    using namespace StockEffectNames;
    if (name == Solid()) return Load<SolidEffectInstance>(device, "Solid.fx");
    if (name == SolidTex()) return Load<SolidEffectInstance>(device, "Solid.fx", {{"EXPECTS_TEXTURE", ""}});
    if (name == SolidCutOut()) return Load<SolidEffectInstance>(device, "Solid.fx", {{"CUTS_BY_ALPHA", ""}});
    if (name == BasicMaterial()) return Load<BasicMaterialEffectInstance>(device, "BasicMaterial.fx");
    if (name == DepthMap()) return Load<DepthMapEffectInstance>(device, "DepthMap.fx");
    if (name == SymbolSet()) return Load<SymbolSetEffectInstance>(device, "SymbolSet.fx");
    if (name == Layered()) return Make<LayeredEffect>(device);
    return nullptr;
}

} // namespace QEL::Devices
