/*
 * Samples models into plain lists and checks the result. Sample runs a model once with a
 * SampledModel as both vertex and index builder, and the two public checks build on it.
 * ExpectSoundSampling also compares each level with the model's unit form, if it has one.
 */
#include <support/ModelSampling.h>

#include <gtest/gtest.h>

namespace QEL::Testing {
namespace {

// Vertices are compared pair by pair, so the unit form must give them in the same order. `own`
// holds positions relative to its origin, and the matrix has to lead into that frame. A failed
// ASSERT ends only this function, and the caller goes on to its next level.
void ExpectUnitFormMatches(const APrimitive& model, int lod, const SampledModel& own, double tolerance) {
    const AutoPtr<APrimitive> form = model.SharedPrimitive();
    ASSERT_EQ(bool(form), model.IsSharable());
    if (!form) return;

    APrimitiveContext context;
    context.LOD(lod);
    EXPECT_EQ(form->Name(), model.Name());
    EXPECT_EQ(form->ActiveSamplingCount(context), model.ActiveSamplingCount(context));

    SampledModel unit;
    form->SamplePoints(unit, unit, form->ActiveSamplingCount(context), context);
    mat4f matrix;
    model.RealizeModelMatrix(matrix, form.Get());
    // A matrix that flattens the form has no finite inverse.
    EXPECT_TRUE(IsFinite(Inverse(matrix)));

    ASSERT_EQ(unit.VertexCount(), own.VertexCount());
    for (int i = 0; i < own.VertexCount(); ++i)
        ASSERT_LE(Distance(TransformPoint(unit.positions[i], matrix), own.positions[i]), tolerance) << "vertex " << i;
}

} // namespace

// The sum is taken in doubles, so a distant origin does not cost the small offsets their
// precision.
std::vector<vec3d> SampledModel::Points() const {
    std::vector<vec3d> points;
    for (const vec3f& position : positions)
        points.push_back(origin + vec3d(position));
    return points;
}

// All three lists grow together, so that Normal and TexCoord2D can write to the last entry. They
// therefore need a position first.
void SampledModel::AddPosition(const vec3f& position) {
    positions.push_back(position);
    normals.emplace_back();
    texCoords.emplace_back();
}

SampledModel Sample(const APrimitive& model, int lod, EPrimitiveMode mode) {
    APrimitiveContext context(lod, model.GeometryOffset());
    context.Mode(mode);

    SampledModel sampled;
    sampled.origin = context.Origin();
    const bool drawn = model.SamplePoints(sampled, sampled, model.ActiveSamplingCount(context), context);
    // What the model answers must agree with whether it wrote a vertex.
    EXPECT_EQ(drawn, !sampled.positions.empty());
    if (sampled.indices.empty()) sampled.type = model.PrimitiveType(context);
    return sampled;
}

void ExpectSoundSampling(const APrimitive& model, double tolerance) {
    SBox3 box = model.BoundingBox();
    box.Inflate(tolerance);

    // Starts at 1 so that the coarsest level must give a vertex. Levels have to run from coarse to
    // fine: counts of 8, 8 and 20 pass, while 8 and then 6 fail.
    int fewest = 1;
    for (const int lod : {0, 7, APrimitiveContext::kFullLOD}) {
        SCOPED_TRACE(testing::Message() << "level " << lod);
        const SampledModel sampled = Sample(model, lod);
        EXPECT_GE(sampled.VertexCount(), fewest);
        fewest = sampled.VertexCount();

        for (const std::uint32_t index : sampled.indices)
            ASSERT_LT(index, sampled.positions.size());
        for (const vec3d& point : sampled.Points())
            ASSERT_TRUE(box.Contains(point));
        ExpectUnitFormMatches(model, lod, sampled, tolerance);
    }
}

// Sample adds a check here: with no positions written, SamplePoints must have answered false.
void ExpectNothingToDraw(const APrimitive& model) {
    const SampledModel sampled = Sample(model);
    EXPECT_EQ(sampled.VertexCount(), 0);
    EXPECT_EQ(sampled.IndexCount(), 0);
    EXPECT_TRUE(model.BoundingBox().IsEmpty());
    EXPECT_FALSE(model.IsSharable());
}

} // namespace QEL::Testing
