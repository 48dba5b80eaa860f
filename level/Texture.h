#pragma once
// Texture objects as the level knows them: a texture is made when a model's material names a
// directory image, and the renderer fills a GL texture for it (keyed by the texture's id) the
// first time something is drawn with it. Nothing of GL is kept here.

#include <cstdint>
#include <map>
#include <memory>

#include "level/Scene.h"

namespace korvex {

class StatCounters;
class TextureDirectory;

using TextureId = StableId<struct TextureTag>;

class Texture {
public:
    Texture(TextureId id, bool transparent) : id(id), transparent(transparent) {}
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const TextureId id;
    const bool transparent;  // palette index 0 is see-through
};

// The level's colour and bump texture caches, keyed by texture directory index, and the maker
// of every level texture (so that ids are never given twice in a run).
class TextureCaches {
public:
    // The cached colour texture of the entry, made (and its texels counted in gRawRGBATexMem
    // or gRawRGBTexMem) the first time.
    Texture* ColourTextureFor(int index, bool transparent, const TextureDirectory& directory,
                              StatCounters& counters);
    Texture* BumpTextureFor(int index);
    // A texture outside the caches (the sky's).
    std::unique_ptr<Texture> MakeTexture(bool transparent);
    // Empties the caches; ids given before are not given again.
    void Clear();

    const std::map<int, std::unique_ptr<Texture>>& ColourTextures() const { return colour_; }
    const std::map<int, std::unique_ptr<Texture>>& BumpTextures() const { return bump_; }

private:
    std::map<int, std::unique_ptr<Texture>> colour_;
    std::map<int, std::unique_ptr<Texture>> bump_;
    uint32_t nextId_ = 1;
};

}  // namespace korvex
