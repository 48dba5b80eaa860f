#pragma once
// GL texture objects: the level's textures (filled on first use from decoded directory
// images) and the fixed-size render textures of the two recycling pools.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "level/Texture.h"

namespace korvex {

// A level texture that owns its GL name. It also remembers an image that could not be
// decoded, so that a broken directory entry is tried once and not on every frame.
class GlTexture : public Texture {
public:
    explicit GlTexture(bool transparent) : Texture(transparent) {}
    ~GlTexture() override;

    bool loadFailed = false;
};

class GlTextureFactory : public TextureFactory {
public:
    std::unique_ptr<Texture> MakeTexture(bool transparent) override {
        return std::make_unique<GlTexture>(transparent);
    }
};

// Texture::Upload: a new GL texture with a full mipmap chain from width * height RGBA texels,
// first row first. A texture that already has a name gets a new one (the old is deleted).
void UploadTexture(Texture& texture, int width, int height, const uint8_t* rgba);

// Whether an earlier attempt to fill the texture found no decodable image.
bool TextureLoadFailed(const Texture& texture);
void MarkTextureLoadFailed(Texture& texture);

class RenderTexture {
public:
    RenderTexture(int width, int height, unsigned internalFormat);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    const int width;
    const int height;
    uint32_t glName = 0;
};

// Owns every render texture it made; released ones are handed out again, last released first.
class RenderTexturePool {
public:
    // edge() is asked at each creation, so a pool whose size follows a setting (the terrain
    // quads) makes new textures at the size in force then.
    RenderTexturePool(std::function<int()> edge, unsigned internalFormat)
        : edge_(std::move(edge)), internalFormat_(internalFormat) {}
    RenderTexturePool(const RenderTexturePool&) = delete;
    RenderTexturePool& operator=(const RenderTexturePool&) = delete;

    RenderTexture* Acquire();
    void Release(RenderTexture* texture);

    size_t Created() const { return all_.size(); }
    size_t FreeCount() const { return free_.size(); }
    // Deletes every texture; the pool starts empty afterwards (at program exit).
    void Clear();

private:
    std::function<int()> edge_;
    unsigned internalFormat_;
    std::vector<std::unique_ptr<RenderTexture>> all_;
    std::vector<RenderTexture*> free_;
};

}  // namespace korvex
