#include "level/Texture.h"

#include "formats/TextureDirectory.h"
#include "level/StatCounters.h"

namespace korvex {

Texture* TextureCaches::ColourTextureFor(int index, bool transparent, const TextureDirectory& directory,
                                         StatCounters& counters) {
    auto it = colour_.find(index);
    if (it != colour_.end()) return it->second.get();
    std::unique_ptr<Texture> texture = MakeTexture(transparent);
    if (const TextureEntry* e = directory.Entry(index)) {
        int texels = static_cast<int>(e->width * e->height);
        (transparent ? counters.gRawRGBATexMem : counters.gRawRGBTexMem).value += texels;
    }
    return colour_.emplace(index, std::move(texture)).first->second.get();
}

Texture* TextureCaches::BumpTextureFor(int index) {
    auto it = bump_.find(index);
    if (it != bump_.end()) return it->second.get();
    return bump_.emplace(index, MakeTexture(false)).first->second.get();
}

std::unique_ptr<Texture> TextureCaches::MakeTexture(bool transparent) {
    return std::make_unique<Texture>(TextureId{nextId_++}, transparent);
}

void TextureCaches::Clear() {
    colour_.clear();
    bump_.clear();
}

}  // namespace korvex
