/*
 * Reads symbol XML with Xerces into a definition, or into an error that names a line. Files and
 * strings meet in Parse, where a handler turns the reader's events into UTF-8 and passes them to
 * the builder. Builder faults, document types and fatal XML faults leave the reader as exceptions
 * that Parse catches, so the first one ends the read and no partial definition is kept.
 */
#include <qel/platform/symbols/SAX2Parser.h>

#include <qel/platform/data/XercesLibrary.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/symbols/DefinitionBuilder.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/TransService.hpp>

namespace QEL::Symbols {
namespace {

std::string Narrow(const XMLCh* text, XMLSize_t length) {
    if (length == 0) return {};

    // The length comes from the transcoder because bytes and characters differ in number: U+00E9
    // is one XMLCh but two bytes.
    const xercesc::TranscodeToStr bytes(text, length, "UTF-8");
    return {reinterpret_cast<const char*>(bytes.str()), bytes.length()};
}

std::string Narrow(const XMLCh* text) {
    return Narrow(text, xercesc::XMLString::stringLen(text));
}

/// Feeds the builder, and turns every fault into a `DefinitionError`.
class Handler : public xercesc::DefaultHandler {
public:
    XMLFileLoc Line() const { return mLine; }
    SymbolDefinition Take() { return mBuilder.Take(); }

    void setDocumentLocator(const xercesc::Locator* locator) override { mLocator = locator; }

    void startElement(const XMLCh*, const XMLCh* name, const XMLCh*, const xercesc::Attributes& given) override {
        DefinitionBuilder::Attributes attributes;
        for (XMLSize_t i = 0; i < given.getLength(); ++i)
            attributes.emplace(Narrow(given.getQName(i)), Narrow(given.getValue(i)));

        NoteLine();
        mBuilder.StartElement(Narrow(name), std::move(attributes));
    }

    void characters(const XMLCh* text, XMLSize_t length) override {
        NoteLine();
        mBuilder.Characters(Narrow(text, length));
    }

    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
        NoteLine();
        mBuilder.EndElement();
    }

    void startDTD(const XMLCh*, const XMLCh*, const XMLCh*) override { RefuseDocumentType(); }

    [[noreturn]] void RefuseDocumentType() {
        NoteLine();
        throw DefinitionError("a document type declaration is not allowed");
    }

    void fatalError(const xercesc::SAXParseException& fault) override {
        // The fault knows its own line, which may lie beyond that of the last event noted.
        mLine = fault.getLineNumber();
        throw DefinitionError(Narrow(fault.getMessage()));
    }

private:
    // Called before the builder in every event, because a throw from the builder leaves Parse only
    // this stored number to report.
    void NoteLine() { mLine = mLocator->getLineNumber(); }

    DefinitionBuilder mBuilder;
    const xercesc::Locator* mLocator = nullptr;
    // Stands for faults raised before the first event.
    XMLFileLoc mLine = 1;
};

/// Xerces tells the lexical handler of a document type only when it has a subset, so a bare `<!DOCTYPE x>` is
/// caught where the reader meets it.
class Reader : public xercesc::SAX2XMLReaderImpl {
public:
    explicit Reader(Handler& handler) : mHandler(handler) {}

    void doctypeDecl(const xercesc::DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                     const bool) override {
        mHandler.RefuseDocumentType();
    }

private:
    Handler& mHandler;
};

std::unique_ptr<xercesc::SAX2XMLReader> NewReader(Handler& handler) {
    // Xerces must be initialised before a reader is built.
    Data::RequireXerces();

    auto reader = std::make_unique<Reader>(handler);
    reader->setFeature(xercesc::XMLUni::fgXercesSchema, false);
    // This and the next feature keep Xerces from loading an external DTD or opening entities by
    // their system identifier on its own.
    reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setContentHandler(&handler);
    reader->setLexicalHandler(&handler);
    reader->setErrorHandler(&handler);
    return reader;
}

} // namespace

void SAX2Parser::ParseFile(std::wstring_view path) {
    if (const auto bytes = Devices::FileHandler::Read(path)) return Parse(*bytes, false);

    // A failed read also discards the earlier definition, and its message has no line since
    // nothing was parsed.
    mDefinition.reset();
    mError = "cannot read " + ToUTF8(path);
}

void SAX2Parser::ParseString(std::string_view text) {
    Parse(text, false);
}

void SAX2Parser::ParseString(std::wstring_view text) {
    // The converted text is a temporary that lasts until Parse returns, which is long enough
    // because Parse keeps no view of it.
    Parse(ToUTF8(text), true);
}

std::optional<SymbolDefinition> SAX2Parser::DetachSymbolDefinition() {
    // Moving alone would leave the optional engaged with an emptied definition; the exchange makes
    // a second call return nothing.
    return std::exchange(mDefinition, std::nullopt);
}

void SAX2Parser::Parse(std::string_view bytes, bool isUTF8) {
    mDefinition.reset();
    mError.clear();

    // Declared before the reader, which holds plain pointers to it, and so destroyed after it.
    Handler handler;
    const auto reader = NewReader(handler);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "symbol");
    // Wide text may declare an encoding, such as UTF-16, that no longer fits the converted bytes;
    // the one set here overrides it. Other input keeps its own declaration.
    if (isUTF8) source.setEncoding(xercesc::XMLUni::fgUTF8EncodingString);

    const auto fail = [&](const std::string& why) { mError = "line " + std::to_string(handler.Line()) + ": " + why; };
    try {
        reader->parse(source);
        // Reached only when the whole document has passed, so a definition and an error never
        // exist together.
        mDefinition = handler.Take();
    } catch (const DefinitionError& fault) {
        fail(fault.what());
    } catch (const xercesc::XMLException& fault) {
        fail(Narrow(fault.getMessage()));
    }
}

} // namespace QEL::Symbols
