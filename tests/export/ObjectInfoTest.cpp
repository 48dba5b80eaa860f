/*
 * Runs the object report against a scripted console and compares the text it prints.
 * ShowObjectInfo reports an instance and then its model, while ShowModelInfo takes a model alone;
 * both include the figures on how the faces use the vertices. Models are built in memory with just
 * enough vertices and faces for the case.
 */
#include <gtest/gtest.h>

#include <array>

#include "export/ObjectInfo.h"
#include "level/Scene.h"
#include "math/Quat.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::Crlf;

// Face indices are not checked against vertexCount, which lets a case name vertices that do not
// exist.
Model TriangleModel(size_t vertexCount, std::vector<std::array<uint32_t, 3>> faces) {
    Model m;
    m.vertices.resize(vertexCount);
    for (const auto& f : faces) {
        Face face;
        face.v[0] = f[0];
        face.v[1] = f[1];
        face.v[2] = f[2];
        m.faces.push_back(face);
    }
    return m;
}

TEST(ObjectInfo, ReportOfAnInstanceAndItsModel) {
    Model model = TriangleModel(3, {{0, 1, 2}});
    model.name = "Crate-00";
    // Only the low part of the handle is printed: 0x12 is the 18 in the Model line.
    model.handle = 0x70000012;
    model.geometryType = 2;
    model.pivotOffset = Vec3{0.5f, -1.25f, 2.0f};
    Material textured;
    textured.hasTexture = true;
    textured.pidIndex = 27;
    textured.textureName = "textures\\Crate.tga";
    textured.bumpName = "textures\\Crate_bump.tga";
    model.materials = {textured, Material{}};
    Instance instance;
    instance.regionIndex = 104;
    instance.name = "Crate-03";
    instance.model = &model;
    instance.position = Vec3{-6.04f, 14.0f, 3.1f};
    // A quarter turn in radians; the report turns the quaternion back into angles and prints 1.57.
    instance.rotation = QuatFromEuler(0.0f, 0.0f, 1.5707963f);
    instance.scale = 1.5f;

    test::ScriptedUi ui;
    ShowObjectInfo(ui, instance);
    EXPECT_EQ(ui.console,
              Crlf("\nInstance:   104 \"Crate-03\""
                   "\n  position: <-6.0, 14.0, 3.1>"
                   "\n  rotation: <0.00, 0.00, 1.57>"
                   "\n  scale:    1.50"
                   "\n\nModel:    18 \"Crate-00\""
                   "\nSource geometry type: 2"
                   "\n3 Vertices, 1 Faces, 2 Materials"
                   "\nPivot Offset: 0.50 -1.25 2.00"
                   "\n\nMaterials:\nLighting 50 50 50 100 0"
                   "\n  0: pid texture 27 'textures\\Crate.tga'    ''    'textures\\Crate_bump.tga"
                   "\n  1: no texture"
                   "\n\nFaces:\n<not shown>\n\nVerts:\n<not shown>"
                   "\nVerts used:   100%\nVerts reused: 0%"));
    EXPECT_EQ(ui.consoleScrollTops, 1);
}

// Both objects keep their default state. The numbers are right-aligned, so a single 0 comes after
// five spaces.
TEST(ObjectInfo, NamesMissingOnBothSidesPrintNothingBetweenTheQuotes) {
    Model model;
    Instance instance;
    instance.model = &model;
    test::ScriptedUi ui;
    ShowObjectInfo(ui, instance);
    EXPECT_NE(ui.console.find("Instance:     0 \"\""), std::string::npos);
    EXPECT_NE(ui.console.find("Model:     0 \"\""), std::string::npos);
}

// Both percentages are taken of the model's vertex count and cut, not rounded. Two of three used
// gives 66 and one repeated gives 33; in the shared case vertices 1 and 2 repeat, so 2 of 4 gives
// 50. Without vertices both must be 0, with no division by the count.
TEST(ObjectInfo, VertexUseIsTruncatedAndNeedsNoVertices) {
    struct Case {
        const char* what;
        size_t vertices;
        std::vector<std::array<uint32_t, 3>> faces;
        const char* used;
        const char* reused;
    };
    const std::vector<Case> cases = {
        {"each vertex once", 3, {{0, 1, 2}}, "100%", "0%"},
        {"one vertex unused", 4, {{0, 1, 2}}, "75%", "0%"},
        {"two of three used", 3, {{0, 1, 1}}, "66%", "33%"},  // a vertex named twice by one face counts twice
        {"shared by two faces", 4, {{0, 1, 2}, {2, 1, 3}}, "100%", "50%"},
        {"no vertices", 0, {{0, 1, 2}}, "0%", "0%"},
    };
    for (const Case& c : cases) {
        test::ScriptedUi ui;
        ShowModelInfo(ui, TriangleModel(c.vertices, c.faces));
        EXPECT_NE(
            ui.console.find(std::string("\r\nVerts used:   ") + c.used + "\r\nVerts reused: " + c.reused),
            std::string::npos)
            << c.what << ": " << ui.console;
    }
}

}  // namespace
}  // namespace korvex
