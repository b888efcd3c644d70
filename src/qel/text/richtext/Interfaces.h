#pragma once

// How parsers, sinks and their surroundings see each other. A parse goes: `Initialize`; `TextRun` for each piece of
// text, also empty ones at groups, breaks and the end; `Abandon` if it fails; and always `Terminate`.

#include <qel/text/richtext/Elements.h>

#include <memory>

namespace RichText::ZOKA {

class IEnvironment;
class IGenerator;

enum class SinkStateType : int { Idle = 0, Initialized = 1, Abandoned = 2 };

/// Receives the runs of one parse at a time. A call out of turn answers `WrongState` and does nothing.
class ISink {
public:
    virtual ~ISink() = default;

    Status Initialize(IEnvironment& environment);
    Status TextRun(ITextRun& run, IEnvironment& environment);
    /// A sink keeps only the first of several.
    Status Abandon(const IAbandonment& abandonment, IEnvironment& environment);
    Status Terminate(IEnvironment& environment);

    SinkStateType SinkState() const { return mState; }
    virtual std::uint32_t GetMarkupCapabilities() const { return 0; }
    IGenerator& GetGenerator() const { return mGenerator; }

protected:
    explicit ISink(IGenerator& generator) : mGenerator(generator) {}

    virtual void OnInitialize(IEnvironment&) {}
    virtual Status OnTextRun(ITextRun& run, IEnvironment& environment) = 0;
    virtual void OnAbandon(const IAbandonment&, IEnvironment&) {}
    virtual void OnTerminate(IEnvironment&) {}

private:
    IGenerator& mGenerator;
    SinkStateType mState = SinkStateType::Idle;
};

class IParser {
public:
    virtual ~IParser() = default;

    /// Sends the markup's runs to the environment's sink. They point into the markup, which is never copied.
    virtual Status Parse(StRange markup, IEnvironment& environment) = 0;
    virtual IGenerator& GetGenerator() const = 0;
};

/// Styles by name.
class IStyleTable {
public:
    virtual ~IStyleTable() = default;

    /// Null for an unknown name.
    virtual const IStyleDescription* operator[](StRange name) const = 0;
    virtual Status AddStyle(StRange name, const IStyleDescription& style) = 0;
};

/// Knows no style and takes none.
class EmptyStyleTable final : public IStyleTable {
public:
    const IStyleDescription* operator[](StRange) const override { return nullptr; }
    Status AddStyle(StRange, const IStyleDescription&) override { return Status::NotImplemented; }
};

/// Gives the text of the fields in a markup.
class IReferenceResolver {
public:
    virtual ~IReferenceResolver() = default;

    /// `NotPresent` for a field that it does not know. `expansion` must last as long as the markup.
    virtual Status ResolveReference(StRange language, StRange reference, StRange& expansion,
                                    IEnvironment& environment) = 0;
};

class IEnvironment {
public:
    virtual ~IEnvironment() = default;

    /// What the outermost run starts from.
    virtual const IStyleDescription& AmbientStyle() const = 0;
    virtual const ITransform& AmbientTransform() const = 0;
    virtual IStyleTable* StyleDictionary() const = 0;
    virtual ISink* Sink() const = 0;
    /// May be null.
    virtual IReferenceResolver* References() const = 0;
    /// Of the surface behind the text.
    virtual Color CanvasColor() const = 0;
};

/// Makes the parsers and sinks of one format. It is known to `BigBang()` for as long as it lives.
class IGenerator {
public:
    IGenerator(const IGenerator&) = delete;
    IGenerator& operator=(const IGenerator&) = delete;

    virtual StRange Name() const = 0;
    virtual StRange Description() const = 0;

    /// Each is null if the format has none.
    virtual std::unique_ptr<IParser> CreateParser() { return nullptr; }
    virtual std::unique_ptr<ISink> CreateSink() { return nullptr; }
    /// Whether the sink is meant for hosts; `CreateSink` may make one all the same.
    virtual bool HasSink() const { return false; }

protected:
    IGenerator();
    virtual ~IGenerator();
};

/// The generators of the process. They come and go as libraries load and unload, never during a parse.
class Universe {
public:
    void Register(IGenerator& generator) { mGenerators.push_back(&generator); }
    void Unregister(IGenerator& generator) { std::erase(mGenerators, &generator); }
    /// Null for an unknown name.
    IGenerator* GetGenerator(StRange name) const;

private:
    std::vector<IGenerator*> mGenerators;
};

/// May be called from static initialisers.
Universe& BigBang();

} // namespace RichText::ZOKA
