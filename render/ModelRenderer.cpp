/*
 * Turns models into fixed-function OpenGL triangles for the visible picture, for picking by
 * selection names and for shadow passes. DrawInstance places one instance and chooses a path:
 * directly through DrawModel, through a display list in DrawModelCached, or through the shadow
 * code when the instance has a shadow map. The cached paths record DrawModel's calls, so a change
 * to its GL state also changes what the lists replay. LoadMaterialTextures fills textures on first
 * use, and the caching methods run it before they start compiling. pickNames_ carries the
 * instances of a picking pass to the later lookup in InstanceOfSelectionName.
 */
#include <cmath>

#include "math/Angles.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"

namespace korvex {

namespace {

// Polygon offset adds factor times the polygon's depth slope plus units times the smallest
// resolvable depth step. Both values are negative, which pulls a decal towards the viewer so that
// it wins against the coplanar surface beneath it.
constexpr float kDecalOffsetFactor = -2.0f;
constexpr float kDecalOffsetUnits = -3.0f;
// The test is "greater than", so an alpha of 127/255 (0.498) is dropped and 128/255 (0.502) is
// kept.
constexpr float kAlphaTestThreshold = 0.5f;

// Has to be checked before a face's material indexes model.materials; the sign test comes first
// because a negative number cast to size_t would become huge.
bool ValidMaterial(const Model& model, const Face& face) {
    return face.material >= 0 && static_cast<size_t>(face.material) < model.materials.size();
}

bool ValidVertices(const Model& model, const Face& face) {
    const size_t n = model.vertices.size();
    return face.v[0] < n && face.v[1] < n && face.v[2] < n;
}

void EmitPositions(const Model& model, const Face& face) {
    for (uint32_t index : face.v) {
        const Vec3& p = model.vertices[index].position;
        glVertex3f(p.x, p.y, p.z);
    }
}

}  // namespace

// Fills a material's textures the first time they are needed. The early return looks only at the
// colour texture, so a bump map gets its pixels in the same call as its colour texture or not at
// all.
void Renderer::LoadMaterialTextures(Material& material) {
    if (!material.hasTexture || !material.texture || textureObjects_.IsFilled(*material.texture)) return;
    // A failed decode is remembered, so a broken image is not decoded again at every draw.
    if (textureObjects_.FillFailed(*material.texture)) return;
    // The flag limits the message to the first texture decoded since it was last cleared, however
    // many follow.
    if (!TexturesLoadedThisFrame) {
        session_.status.Flash("Loading textures...");
        TexturesLoadedThisFrame = true;
    }
    const bool withBump = material.hasBump && material.bump;
    std::optional<DecodedImage> image = session_.level.textures.DecodeImage(material.pidIndex, withBump);
    if (!image) {
        textureObjects_.MarkFillFailed(*material.texture);
        return;
    }
    if (withBump && !image->normals.empty()) {
        textureObjects_.Fill(*material.bump, image->width, image->height, image->normals.data());
        ++stats.textureUploads;
    }
    textureObjects_.Fill(*material.texture, image->width, image->height, image->rgba.data());
    ++stats.textureUploads;
}

// Wrap mode is stored in the texture object, not in the material. It is set again at every bind,
// so two materials that share a texture can still differ in clamping.
void Renderer::BindMaterialTexture(Material& material, Texture* texture) {
    glBindTexture(GL_TEXTURE_2D, textureObjects_.NameOf(texture));
    const GLint wrap = material.clamp ? GL_CLAMP : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Draws all faces immediately, or records them if a list is being compiled. A picking pass emits
// bare positions, each face under its own name; otherwise textured faces go first, batched by
// material, and untextured ones follow. Alpha test, blending and 2D texturing are off on return,
// whatever they were on entry.
void Renderer::DrawModel(Model& model, const Instance* instance, bool dstAlphaBlend) {
    StatCounters& counters = session_.counters;
    const bool picking = session_.flags.PickingPass;
    if (model.decal) {
        // Decals are tested against depth but leave it unwritten, so they do not hide what is
        // drawn later at nearly the same depth. The end of the method turns writes on again
        // without having read the earlier value.
        if (!picking) glDepthMask(GL_FALSE);
        glPolygonOffset(kDecalOffsetFactor, kDecalOffsetUnits);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }

    if (picking) {
        for (size_t i = 0; i < model.faces.size(); ++i) {
            const Face& face = model.faces[i];
            ++counters.gVisibleTris.value;
            // The face index becomes the innermost selection name, below the instance name that
            // DrawInstance pushed. Names cannot change between glBegin and glEnd, so each triangle
            // needs its own pair.
            glPushName(static_cast<GLuint>(i));
            glBegin(GL_TRIANGLES);
            if (ValidVertices(model, face)) EmitPositions(model, face);
            glEnd();
            glPopName();
        }
    } else {
        glEnable(GL_TEXTURE_2D);
        // Comes before the model's own blend mode. The alpha already in the framebuffer weights
        // the result: at 0.25 the pixel becomes a quarter of this model and three quarters of what
        // was there.
        if (dstAlphaBlend) {
            glDisable(GL_ALPHA_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
        } else if (model.translucent) {
            glDisable(GL_ALPHA_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else if (model.alphaTextured) {
            glDisable(GL_BLEND);
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GREATER, kAlphaTestThreshold);
        } else {
            // Every texel and colour of the model is opaque, so the alpha test would pass
            // everything; without it the rasteriser can reject hidden fragments early.
            glDisable(GL_BLEND);
            glDisable(GL_ALPHA_TEST);
        }
        // A white material and colour let the texture show unchanged in hue, with lighting
        // (glMaterial) or without it (glColor).
        const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
        glColor3f(1.0f, 1.0f, 1.0f);

        // An occluder's single hidden material is drawn after all.
        const bool drawHidden = model.materials.size() == 1 && model.materials[0].hidden;
        // The order of the tests matters: the hidden flag may be read only once the material index
        // is known to be valid.
        auto drawn = [&](const Face& face) {
            return ValidMaterial(model, face) && ValidVertices(model, face) &&
                   (drawHidden || !model.materials[size_t(face.material)].hidden);
        };

        // The texture shift is time multiplied by scroll rate: with FrameStartTime 2 and scrollU
        // 0.25, du is 0.5. Since it changes with time, a recorded list would freeze it, which is
        // why the caching methods bypass lists for such models.
        const float t = model.animatedUV ? static_cast<float>(FrameStartTime) : 0.0f;
        const float du = model.animatedUV ? t * model.scrollU : 0.0f;
        const float dv = model.animatedUV ? t * model.scrollV : 0.0f;
        bool open = false;
        for (size_t i = 0; i < model.faces.size(); ++i) {
            const Face& face = model.faces[i];
            if (!drawn(face)) continue;
            Material& material = model.materials[size_t(face.material)];
            if (!material.hasTexture) continue;
            ++counters.gVisibleTris.value;
            // open is true only after an earlier face was drawn, so i is at least 1 when faces[i -
            // 1] is read.
            if (!open || model.faces[i - 1].material != face.material) {
                // Binding and filling textures is illegal between glBegin and glEnd, so the
                // running batch is closed first.
                if (open) glEnd();
                LoadMaterialTextures(material);
                BindMaterialTexture(material, material.texture);
                glBegin(GL_TRIANGLES);
                open = true;
            } else {
                ++counters.gNeighbourTriTex.value;
            }
            for (uint32_t index : face.v) {
                const Vertex& v = model.vertices[index];
                glTexCoord2f(v.uv[0] + du, v.uv[1] + dv);
                glNormal3f(v.normal.x, v.normal.y, v.normal.z);
                glVertex3f(v.position.x, v.position.y, v.position.z);
            }
        }
        if (open) glEnd();

        glDisable(GL_TEXTURE_2D);
        // A material change costs the driver a new lighting set-up on every call of the list:
        // made only when untextured faces follow.
        bool untextured = false;
        for (const Face& face : model.faces)
            if (drawn(face) && !model.materials[size_t(face.material)].hasTexture) {
                untextured = true;
                break;
            }
        if (untextured) {
            const float* colour = model.materials[0].colour;
            glColor3fv(colour);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
        }
        bool begun = false;
        for (const Face& face : model.faces) {
            if (!drawn(face) || model.materials[size_t(face.material)].hasTexture) continue;
            if (!begun) {
                glBegin(GL_TRIANGLES);
                begun = true;
            }
            ++counters.gVisibleTris.value;
            for (uint32_t index : face.v) {
                const Vertex& v = model.vertices[index];
                glNormal3f(v.normal.x, v.normal.y, v.normal.z);
                glVertex3f(v.position.x, v.position.y, v.position.z);
            }
        }
        if (begun) glEnd();
        // The bump pass would follow here for models with bump maps, an instance and BumpMode
        // above 0; BumpMode stays 0 because Dot3 support is never established.
        (void)instance;
    }

    if (model.decal) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        if (!picking) glDepthMask(GL_TRUE);
    }
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Keeps one list per model id, shared by all instances, because the transform is set outside it. A
// list replays what was recorded, so later edits to the model stay invisible until its entry
// leaves modelLists_.
void Renderer::DrawModelCached(Model& model) {
    if (model.animatedUV) {
        DrawModel(model, nullptr, false);
        return;
    }
    StatCounters& counters = session_.counters;
    if (const auto built = modelLists_.find(model.id); built != modelLists_.end()) {
        // Replaying a list runs none of DrawModel's C++ code, so the counters are raised here from
        // the sizes of the model's arrays.
        counters.gVisibleVerts.value += static_cast<int>(model.vertices.size());
        counters.gVisibleTris.value += static_cast<int>(model.faces.size());
        ++counters.gVisibleDisplayLists.value;
        glCallList(built->second.Get());
        return;
    }
    ++counters.gVisibleDisplayLists.value;
    // Textures cannot be made while a list compiles: fill and bind them all first.
    for (Material& material : model.materials) {
        LoadMaterialTextures(material);
        if (material.hasTexture && material.texture) BindMaterialTexture(material, material.texture);
        if (material.hasBump && material.bump) BindMaterialTexture(material, material.bump);
    }
    const GLuint list = glGenLists(1);
    // glGenLists returns 0 on failure. The model is then drawn directly and nothing is stored, so
    // the next call tries again.
    if (list == 0) {
        DrawModel(model, nullptr, false);
        return;
    }
    glNewList(list, GL_COMPILE);
    DrawModel(model, nullptr, false);
    glEndList();
    modelLists_.emplace(model.id, GlName(GlName::Kind::DisplayList, list));
    ++stats.displayListsBuilt;
    glCallList(list);
}

// Draws one shadow pass of a model, through a list where possible. Each pass has its own map,
// because the recorded calls differ: Projected emits positions as texture coordinates, and
// InShadow blends by destination alpha.
void Renderer::DrawShadowPass(Model& model, const Instance& instance, ShadowPass pass) {
    auto draw = [&] {
        if (pass == ShadowPass::Projected)
            DrawProjected(model);
        else
            DrawModel(model, &instance, pass == ShadowPass::InShadow);
    };
    // These cases cannot be replayed: scrolling depends on the time, and a picking pass takes
    // DrawModel's per-face naming branch, which must not end up in a list meant for normal
    // drawing.
    if (model.hasBumpMaps || model.animatedUV || session_.flags.PickingPass) {
        draw();
        return;
    }
    StatCounters& counters = session_.counters;
    auto& lists = passLists_[static_cast<int>(pass)];
    if (const auto built = lists.find(model.id); built != lists.end()) {
        counters.gVisibleTris.value += built->second.tris;
        counters.gNeighbourTriTex.value += built->second.neighbours;
        glCallList(built->second.list.Get());
        return;
    }
    // Textures cannot be made while a list compiles: fill them first.
    for (Material& material : model.materials) LoadMaterialTextures(material);
    const GLuint list = glGenLists(1);
    if (list == 0) {
        draw();
        return;
    }
    // Compiling runs the counting code once, so the difference is this model's share. If
    // gVisibleTris goes from 1000 to 1240, the entry stores 240 and each replay adds 240.
    // DrawProjected counts nothing, so its entries store 0.
    const int tris = counters.gVisibleTris.value, neighbours = counters.gNeighbourTriTex.value;
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    PassList entry{GlName(GlName::Kind::DisplayList, list), counters.gVisibleTris.value - tris,
                   counters.gNeighbourTriTex.value - neighbours};
    lists.emplace(model.id, std::move(entry));
    glCallList(list);
}

// OpenGL applies these to a vertex in reverse order of the calls: scale, then rotation, then
// translation. Any other order would scale or turn the instance's position as well.
void Renderer::ApplyInstanceTransform(const Instance& instance) {
    const Vec3& p = instance.position;
    glTranslatef(p.x, p.y, p.z);
    if (instance.alwaysFace) {
        const Vec3& camera = session_.viewer.ViewerPosition;
        // Turns the model's +Y axis towards the camera about Z only, ignoring height and the
        // instance's own rotation. A camera 10 units along +X gives atan2(-10, 0), or -90 degrees,
        // which swings +Y onto +X.
        const double a = std::atan2(-(camera.x - p.x), camera.y - p.y) * kRadToDeg;
        glRotatef(static_cast<GLfloat>(a), 0.0f, 0.0f, 1.0f);
    } else {
        const AxisAngle rotation = QuatToAxisAngle(instance.rotation);
        glRotatef(static_cast<GLfloat>(rotation.angle * kRadToDeg), rotation.axis.x, rotation.axis.y,
                  rotation.axis.z);
    }
    glScalef(instance.scale, instance.scale, instance.scale);
}

// Draws one instance and restores the matrix. An instance without a model returns before anything
// is pushed, so it uses up no selection name.
void Renderer::DrawInstance(Instance& instance) {
    if (!instance.model) return;
    Model& model = *instance.model;
    const RenderFlags& flags = session_.flags;
    glPushMatrix();
    ApplyInstanceTransform(instance);
    const bool wire =
        flags.NonVisibleWireframe && instance.NonVisual && instance.category != category::kTerrain;
    if (flags.PickingPass) {
        // The id is stored first and the new size serves as the name, so names start at 1 and 0
        // stays free to mean no instance.
        pickNames_.push_back(instance.id);
        glPushName(static_cast<GLuint>(pickNames_.size()));
        // Wireframe instances are shown with both sides, so both sides have to be pickable too.
        // Culling is switched back on afterwards, which assumes it was on before.
        if (wire) glDisable(GL_CULL_FACE);
        DrawModel(model, nullptr, false);
        if (wire) glEnable(GL_CULL_FACE);
        glPopName();
    } else {
        const bool lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
        // True only if lighting is on now, so the glEnable further down never turns on lighting
        // that the caller had off.
        bool unlit = instance.unlit && lighting;
        if (wire) {
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glDisable(GL_CULL_FACE);
            unlit = lighting;
        }
        if (unlit) glDisable(GL_LIGHTING);
        // Unlit and wireframe instances skip the shadow path even if they have a shadow map.
        if (lighting && !unlit && shadows.HasShadowMap(instance.id))
            shadows.DrawShadowedInstance(instance);
        else if (model.hasBumpMaps)
            DrawModel(model, &instance, false);
        else
            DrawModelCached(model);
        if (unlit) glEnable(GL_LIGHTING);
        if (wire) {
            glEnable(GL_CULL_FACE);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
    }
    glPopMatrix();
}

// Reverses the numbering of DrawInstance: name 3 is pickNames_[2]. Zero or a name beyond the list
// gives an empty id.
InstanceId Renderer::InstanceOfSelectionName(uint32_t name) const {
    if (name == 0 || name > pickNames_.size()) return InstanceId{};
    return pickNames_[name - 1];
}

// Draws the faces in two rounds: those with a transparent texture first, textured and added to the
// framebuffer, then the other visible ones as plain triangles in the caller's current colour.
void Renderer::DrawShadowCaster(Model& model) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // Indexes the materials unchecked, so both loops call it only after ValidMaterial.
    auto seeThrough = [&](const Face& face) {
        const Material& m = model.materials[size_t(face.material)];
        return !m.hidden && m.hasTexture && m.texture && m.texture->transparent;
    };
    bool open = false;
    // No valid material index is negative, so -1 matches no face.
    int previous = -1;
    for (const Face& face : model.faces) {
        if (!ValidMaterial(model, face) || !ValidVertices(model, face) || !seeThrough(face)) continue;
        if (!open || face.material != previous) {
            if (open) glEnd();
            Material& material = model.materials[size_t(face.material)];
            LoadMaterialTextures(material);
            BindMaterialTexture(material, material.texture);
            glBegin(GL_TRIANGLES);
            open = true;
            previous = face.material;
        }
        for (uint32_t index : face.v) {
            const Vertex& v = model.vertices[index];
            glTexCoord2f(v.uv[0], v.uv[1]);
            glVertex3f(v.position.x, v.position.y, v.position.z);
        }
    }
    if (open) glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    for (const Face& face : model.faces) {
        if (!ValidMaterial(model, face) || !ValidVertices(model, face) || seeThrough(face)) continue;
        if (model.materials[size_t(face.material)].hidden) continue;
        glBegin(GL_TRIANGLES);
        EmitPositions(model, face);
        glEnd();
    }
}

// Passes each vertex's model-space position as its texture coordinate as well; turning that into a
// place in the texture is left to the GL state set by the caller. No texture changes between
// faces, so a single glBegin pair suffices.
void Renderer::DrawProjected(Model& model) {
    glBegin(GL_TRIANGLES);
    for (const Face& face : model.faces) {
        if (!ValidMaterial(model, face) || !ValidVertices(model, face)) continue;
        if (model.materials[size_t(face.material)].hidden) continue;
        for (uint32_t index : face.v) {
            const Vec3& p = model.vertices[index].position;
            glTexCoord3f(p.x, p.y, p.z);
            glVertex3f(p.x, p.y, p.z);
        }
    }
    glEnd();
}

}  // namespace korvex
