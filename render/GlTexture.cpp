/*
 * Creates GL textures and ties their lifetime to C++ objects. GlName deletes the one name it
 * holds, the level's textures are map entries around it, and the pool lends out raw pointers to
 * render textures it keeps owning. Creating and filling leave the new texture bound to
 * GL_TEXTURE_2D.
 */
#include "render/GlTexture.h"

#include "render/GlHeaders.h"

namespace korvex {

GlName& GlName::operator=(GlName&& o) noexcept {
    if (this != &o) {
        // The old name is deleted before the new one is taken, and the source is zeroed so that
        // its destructor does not delete the name too.
        Reset();
        kind_ = o.kind_;
        name_ = o.name_;
        o.name_ = 0;
    }
    return *this;
}

void GlName::Reset() {
    if (name_ == 0) return;
    const GLuint name = name_;
    if (kind_ == Kind::Texture)
        glDeleteTextures(1, &name);
    else
        glDeleteLists(name, 1);
    name_ = 0;
}

GlName MakeGlTexture(int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return {};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return GlName(GlName::Kind::Texture, name);
}

uint32_t LevelTextureObjects::NameOf(const Texture* texture) const {
    if (!texture) return 0;
    const auto it = entries_.find(texture->id);
    return it == entries_.end() ? 0 : it->second.name.Get();
}

bool LevelTextureObjects::FillFailed(const Texture& texture) const {
    const auto it = entries_.find(texture.id);
    return it != entries_.end() && it->second.failed;
}

void LevelTextureObjects::Fill(const Texture& texture, int width, int height, const uint8_t* rgba) {
    GlName name = MakeGlTexture(width, height, rgba);
    // An empty image changes nothing: an earlier texture and the failed mark both stay.
    if (name.Get() == 0) return;
    Entry& entry = entries_[texture.id];
    entry.name = std::move(name);
    entry.failed = false;
}

void LevelTextureObjects::MarkFillFailed(const Texture& texture) {
    entries_[texture.id].failed = true;
}

RenderTexture::RenderTexture(int width, int height, unsigned internalFormat) : width(width), height(height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter expects mipmaps; this texture has one level and would be
    // incomplete with it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Null data only allocates the storage, so the texels are undefined until something is drawn
    // or copied in.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGB, GL_FLOAT,
                 nullptr);
    name_ = GlName(GlName::Kind::Texture, name);
}

RenderTexture* RenderTexturePool::Acquire() {
    if (!free_.empty()) {
        RenderTexture* texture = free_.back();
        free_.pop_back();
        return texture;
    }
    const int edge = edge_ ? edge_() : 128;
    // The unique_ptr keeps each texture's address stable when the vector grows, which the lent
    // pointers rely on.
    all_.push_back(std::make_unique<RenderTexture>(edge, edge, internalFormat_));
    return all_.back().get();
}

void RenderTexturePool::Release(RenderTexture* texture) {
    // Release once per Acquire: a pointer listed twice would be lent to two users.
    if (texture) free_.push_back(texture);
}

void RenderTexturePool::Clear() {
    free_.clear();
    all_.clear();
}

}  // namespace korvex
