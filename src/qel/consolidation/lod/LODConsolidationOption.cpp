/*
 * Keeps the one set of options, made with its defaults on first use; after `Destroy`, `Instance`
 * makes a fresh one.
 */
#include <qel/consolidation/lod/LODConsolidationOption.h>

#include <optional>

namespace QEL::Graphics {

namespace {

std::optional<LODConsolidationOption> gInstance;

} // namespace

LODConsolidationOption& LODConsolidationOption::Instance() {
    return gInstance ? *gInstance : gInstance.emplace();
}

void LODConsolidationOption::Destroy() {
    gInstance.reset();
}

} // namespace QEL::Graphics
