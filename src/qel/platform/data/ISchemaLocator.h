#pragma once

#include <qel/platform/data/DataStore.h>

namespace QEL::Data {

/// A table of a schema document: its properties are declarations, their values the defaults.
using ISchema = ITable;

/// Finds schemas in the stores that it is given, which must outlive it. They may be filled later.
class ISchemaLocator {
public:
    void AddStore(const IDataStore& store) { mStores.push_back(&store); }

    /// A path is the names of the enclosing groups and of the table, joined by full stops. Null when undefined.
    const ISchema* FindSchema(std::string_view path) const;

    /// The schemas whose properties this one takes over; undefined ones are left out.
    std::vector<const ISchema*> BasesOf(const ISchema& schema) const;

private:
    std::vector<const IDataStore*> mStores;
};

} // namespace QEL::Data
