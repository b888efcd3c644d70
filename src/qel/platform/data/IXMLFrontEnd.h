#pragma once

#include <qel/platform/data/DataStore.h>
#include <qel/platform/data/Streams.h>
#include <qel/platform/data/ZipPackage.h>

namespace QEL::Data {

/// Data stores to and from the XML of docs/packages.md. Order, texts and the bits of every number are kept.
class IXMLFrontEnd {
public:
    /// How deep containers and tables may be nested in a document that is read.
    static constexpr std::size_t kMaxDepth = 600;
    /// From how large a document the reader of a resource parses it in pieces.
    static constexpr std::size_t kLeastCutDocument = std::size_t(1) << 22;

    /// Adds the document's content to the store. Any input is safe: a document type is refused, so entities are
    /// neither defined nor fetched. The document must be UTF-8. Of a value that also holds comments or sections of
    /// character data, the parts that are only blanks are dropped; the writer makes no such value. False for a damaged
    /// document, with the reason in `error` and the store partly filled.
    static bool Parse(IDataStore& store, std::string_view document, std::string& error);
    static bool Parse(IDataStore& store, IReadDataStream& reader, std::string& error);
    /// Reads the document of a resource without a copy of it. False, with the reason in the resource's `Error`, when
    /// it cannot be read. A large document is parsed in pieces on several threads, with the store and the faults of
    /// parsing it as one.
    static bool Parse(IDataStore& store, IResource& resource, std::string& error);

    static std::string Serialize(const IDataStore& store);
    /// The same text in pieces, which are not joined, to be kept by a resource as they are.
    static std::vector<std::string> SerializeInPieces(const IDataStore& store);
};

} // namespace QEL::Data
