#pragma once
// Texture objects as the level database knows them: made empty when a model is built, filled
// by the renderer the first time something is drawn with them. The core never touches GL; the
// renderer supplies a TextureFactory whose textures own their GL names.

#include <cstdint>
#include <map>
#include <memory>

namespace korvex {

class StatCounters;
class TextureDirectory;

class Texture {
public:
    explicit Texture(bool transparent) : transparent(transparent) {}
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    bool IsUploaded() const { return glName != 0; }

    const bool transparent;  // palette index 0 is see-through
    uint32_t glName = 0;     // 0 until uploaded
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    virtual std::unique_ptr<Texture> MakeTexture(bool transparent) = 0;
};

// Textures without GL, for the command-line tool and the tests.
class PlainTextureFactory : public TextureFactory {
public:
    std::unique_ptr<Texture> MakeTexture(bool transparent) override {
        return std::make_unique<Texture>(transparent);
    }
};

// The level's colour and bump texture caches, keyed by texture directory index.
class TextureCaches {
public:
    // The cached colour texture of the entry, made empty (and its texels counted in
    // gRawRGBATexMem or gRawRGBTexMem) the first time.
    Texture* ColourTextureFor(int index, bool transparent, const TextureDirectory& directory,
                              TextureFactory& factory, StatCounters& counters);
    Texture* BumpTextureFor(int index, TextureFactory& factory);
    void Clear();

    const std::map<int, std::unique_ptr<Texture>>& ColourTextures() const { return colour_; }
    const std::map<int, std::unique_ptr<Texture>>& BumpTextures() const { return bump_; }

private:
    std::map<int, std::unique_ptr<Texture>> colour_;
    std::map<int, std::unique_ptr<Texture>> bump_;
};

}  // namespace korvex
