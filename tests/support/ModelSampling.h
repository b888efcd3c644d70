#pragma once

#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/IBufferBuilder.h>

namespace QEL::Testing {

/// Both builders in one, which keeps what a model writes in plain lists. Channels that it does not write stay zero.
struct SampledModel final : IVertexBufferBuilder, IIndexBufferBuilder {
    std::vector<vec3f> positions;
    std::vector<vec3f> normals;
    std::vector<vec2f> texCoords;
    std::vector<std::uint32_t> indices;
    EPrimitiveType type = EPrimitiveType::Unknown;
    /// What the positions are relative to.
    vec3d origin;

    /// The positions in model coordinates.
    std::vector<vec3d> Points() const;

    void AddPosition(const vec3f& position) override;
    void Normal(const vec3f& normal) override { normals.back() = normal; }
    void TexCoord2D(int, const vec2f& coordinate) override { texCoords.back() = coordinate; }
    int VertexCount() const override { return int(positions.size()); }
    vec3f Position(int vertex) const override { return positions.at(vertex); }

    void AddIndex(std::uint32_t index) override { indices.push_back(index); }
    void Clear() override { indices.clear(); }
    int IndexCount() const override { return int(indices.size()); }
    std::uint32_t Index(int position) const override { return indices.at(position); }
    void PrimitiveType(EPrimitiveType newType) override { type = newType; }
    EPrimitiveType PrimitiveType() const override { return type; }
};

/// Samples a model as its node would: with the level's counts, relative to its geometry offset.
SampledModel Sample(const APrimitive& model, int lod = APrimitiveContext::kFullLOD,
                    EPrimitiveMode mode = EPrimitiveMode::Faces);

/// Checks what holds for every model with a shape, at several levels of detail: there are samples, and no fewer at a
/// finer level; indices name vertices; the box holds every sample; and the unit form, if there is one, gives the same
/// points through the model matrix.
void ExpectSoundSampling(const APrimitive& model, double tolerance = 1e-4);

/// Checks that a degenerate model yields nothing at all.
void ExpectNothingToDraw(const APrimitive& model);

} // namespace QEL::Testing
