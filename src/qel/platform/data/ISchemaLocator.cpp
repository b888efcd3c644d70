/*
 * Resolves dotted paths to schema tables across the added stores, and a schema's
 * semicolon-separated class text to its direct bases.
 */
#include <qel/platform/data/ISchemaLocator.h>

#include <qel/platform/objects/strings/KString.h>

namespace QEL::Data {

namespace {

const ISchema* FindIn(const IContainer* group, std::string_view path) {
    // For "A.B.T" this enters A, then B, and leaves "T" as the property name; a missing group ends
    // the walk.
    for (std::size_t stop; group && (stop = path.find('.')) != path.npos; path.remove_prefix(stop + 1))
        group = group->FindChild(path.substr(0, stop));

    const IProperty* property = group ? group->FindProperty(path) : nullptr;
    return property ? property->Table() : nullptr;
}

} // namespace

const ISchema* ISchemaLocator::FindSchema(std::string_view path) const {
    // The store added first wins when several define the path.
    for (const IDataStore* store : mStores)
        if (const ISchema* schema = FindIn(&store->TopLevel(), path)) return schema;
    return nullptr;
}

std::vector<const ISchema*> ISchemaLocator::BasesOf(const ISchema& schema) const {
    std::vector<const ISchema*> bases;
    // Bases of bases are not followed.
    for (const std::string_view path : Objects::Tokens(schema.Class(), ";"))
        if (const ISchema* base = FindSchema(path)) bases.push_back(base);
    return bases;
}

} // namespace QEL::Data
