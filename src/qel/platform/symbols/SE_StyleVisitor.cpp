/*
 * Copies the definition of each instance in a composite into a symbolization of its own on the
 * heap; an instance without a definition is passed over, so fewer may be appended than there are
 * instances.
 */
#include <qel/platform/symbols/SE_StyleVisitor.h>

#include <qel/platform/symbols/SE_Symbolization.h>

namespace QEL::Symbols {

void SE_StyleVisitor::Convert(std::vector<SE_Symbolization*>& symbolizations,
                              QrmModel::CompositeSymbolization* composite) const {
    if (!composite) return;

    const QrmModel::SymbolInstanceCollection& instances = *composite->GetSymbolCollection();
    for (int i = 0; i < instances.GetCount(); ++i)
        if (const SymbolDefinition* definition = instances.GetAt(i)->GetSymbolDefinition())
            symbolizations.push_back(new SE_Symbolization(*definition));
}

} // namespace QEL::Symbols
