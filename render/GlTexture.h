#pragma once
// GL texture objects: the GL textures of the level's textures (filled on first use from
// decoded directory images, kept by texture id), and the fixed-size render textures of the
// two recycling pools. Everything here deletes its GL names when it goes, so the context must
// be current then.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "level/Texture.h"

namespace korvex {

// One owned GL texture or display list name; 0 owns nothing.
class GlName {
public:
    enum class Kind { Texture, DisplayList };
    GlName() = default;
    GlName(Kind kind, uint32_t name) : kind_(kind), name_(name) {}
    ~GlName() { Reset(); }
    GlName(GlName&& o) noexcept : kind_(o.kind_), name_(o.name_) { o.name_ = 0; }
    GlName& operator=(GlName&& o) noexcept;
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;

    uint32_t Get() const { return name_; }
    void Reset();

private:
    Kind kind_ = Kind::Texture;
    uint32_t name_ = 0;
};

// A new GL texture with a full mipmap chain from width * height RGBA texels, first row first;
// none for an empty image.
GlName MakeGlTexture(int width, int height, const uint8_t* rgba);

// The GL textures of the loaded level's textures, by texture id. A texture whose image could
// not be decoded is remembered, so that a broken directory entry is tried once and not on
// every frame.
class LevelTextureObjects {
public:
    // 0 until filled.
    uint32_t NameOf(const Texture* texture) const;
    bool IsFilled(const Texture& texture) const { return NameOf(&texture) != 0; }
    bool FillFailed(const Texture& texture) const;
    // Replaces whatever the texture had.
    void Fill(const Texture& texture, int width, int height, const uint8_t* rgba);
    void MarkFillFailed(const Texture& texture);
    size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        GlName name;
        bool failed = false;
    };
    std::unordered_map<TextureId, Entry> entries_;
};

class RenderTexture {
public:
    RenderTexture(int width, int height, unsigned internalFormat);
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    const int width;
    const int height;
    uint32_t Name() const { return name_.Get(); }

private:
    GlName name_;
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
