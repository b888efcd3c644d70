#pragma once

#include <qel/platform/devices/buffers/VertexField.h>
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/models/EVertexFormat.h>

#include <span>
#include <vector>

namespace QEL::Devices {

struct StreamLayout;

/// The ordered fields of a vertex, to be read only. Build one as a VertexFormat; FormatCache shares equal ones.
class AVertexFormat : public Identified<AVertexFormat, ARefCounted, "AVertexFormat"> {
public:
    std::span<const VertexField> Fields() const { return mFields; }
    int FieldCount() const { return int(mFields.size()); }

    /// The position among the fields of the last usable one with that usage and set, or -1.
    int IndexOfField(EVertexFieldUsage usage) const {
        return usage == EVertexFieldUsage::Position ? mPositionIndex : SearchField(usage);
    }
    /// That field, or null.
    const VertexField* FindField(EVertexFieldUsage usage) const;
    bool HasField(EVertexFieldUsage usage) const { return IndexOfField(usage) >= 0; }

    /// The channels of all streams.
    EVertexFormat Channels() const { return mChannels; }
    /// Bit n is set when a field feeds the shader input at location n.
    std::uint32_t ShaderInputs() const { return mShaderInputs; }
    /// The bit of ShaderInputs that a usage feeds; 0 when shaders cannot read it.
    static std::uint32_t ShaderInputOf(EVertexFieldUsage usage);

    /// The size of a vertex over all streams: in words, and in bytes.
    int VertexSize() const { return mVertexSize; }
    int SizeInMemory() const { return mVertexSize * kVertexWordSize; }
    bool IsInterleaved() const { return mIsInterleaved; }

    bool Equals(const AVertexFormat& other) const { return this == &other || mFields == other.mFields; }
    /// A hash: equal for equal formats.
    std::uint32_t Signature() const { return mSignature; }

    /// How a device reads a buffer of this format, by vertex or by instance. Null unless the format is a shared one.
    const StreamLayout* VertexLayout() const { return mVertexLayout; }
    const StreamLayout* InstanceLayout() const { return mInstanceLayout; }

protected:
    AVertexFormat() = default;
    AVertexFormat(const AVertexFormat& other) : Identified(other) { Assign(other.mFields); }

    void Assign(std::vector<VertexField> fields);
    /// In words, of the streams before `stream`.
    int SizeOfStreamsBefore(int stream) const;

private:
    friend class FormatCache;
    void InternLayouts();
    int SearchField(EVertexFieldUsage usage) const;

    /// What the format says begins a cache line after its reference count: every buffer and builder of a shared format
    /// counts it, from every thread, and reading the fields must not wait for that line to come back.
    alignas(64) std::vector<VertexField> mFields;
    EVertexFormat mChannels = EVertexFormat::None;
    std::uint32_t mShaderInputs = 0;
    std::uint32_t mSignature = 0;
    int mVertexSize = 0;
    /// What `IndexOfField` finds for the positions, which every reader of a mesh asks for.
    int mPositionIndex = -1;
    bool mIsInterleaved = true;
    const StreamLayout* mVertexLayout = nullptr;
    const StreamLayout* mInstanceLayout = nullptr;
};

/// A format in the making; it may be a local variable. Buffers and builders keep the shared equal of what they are
/// given, so later changes do not reach them.
class VertexFormat : public Prototype<VertexFormat, AVertexFormat, "VertexFormat"> {
public:
    VertexFormat() = default;
    /// The channels packed in the order of their bits.
    explicit VertexFormat(EVertexFormat channels);
    explicit VertexFormat(const AVertexFormat& source) { Assign({source.Fields().begin(), source.Fields().end()}); }

    /// Adds a field at the place that it names.
    void AddField(const VertexField& field);
    /// Adds a field behind all others of an interleaved format.
    void AppendField(EVertexFieldUsage usage, EVertexFieldType type) { AddField({usage, type, VertexSize()}); }
    void Clear() { Assign({}); }

    /// Moves every field into stream 0, the streams one after the other.
    void Interleave();
};

} // namespace QEL::Devices
