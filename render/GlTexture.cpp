#include "render/GlTexture.h"

#include "render/GlHeaders.h"

namespace korvex {

GlTexture::~GlTexture() {
    if (glName != 0) {
        const GLuint name = glName;
        glDeleteTextures(1, &name);
    }
}

void UploadTexture(Texture& texture, int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return;
    if (texture.glName != 0) {
        const GLuint old = texture.glName;
        glDeleteTextures(1, &old);
        texture.glName = 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    texture.glName = name;
}

bool TextureLoadFailed(const Texture& texture) {
    const auto* gl = dynamic_cast<const GlTexture*>(&texture);
    return gl && gl->loadFailed;
}

void MarkTextureLoadFailed(Texture& texture) {
    if (auto* gl = dynamic_cast<GlTexture*>(&texture)) gl->loadFailed = true;
}

RenderTexture::RenderTexture(int width, int height, unsigned internalFormat) : width(width), height(height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGB, GL_FLOAT,
                 nullptr);
    glName = name;
}

RenderTexture::~RenderTexture() {
    if (glName != 0) {
        const GLuint name = glName;
        glDeleteTextures(1, &name);
    }
}

RenderTexture* RenderTexturePool::Acquire() {
    if (!free_.empty()) {
        RenderTexture* texture = free_.back();
        free_.pop_back();
        return texture;
    }
    const int edge = edge_ ? edge_() : 128;
    all_.push_back(std::make_unique<RenderTexture>(edge, edge, internalFormat_));
    return all_.back().get();
}

void RenderTexturePool::Release(RenderTexture* texture) {
    if (texture) free_.push_back(texture);
}

void RenderTexturePool::Clear() {
    free_.clear();
    all_.clear();
}

}  // namespace korvex
