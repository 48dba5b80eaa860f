#include "level/Texture.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "formats/TextureDirectory.h"
#include "level/StatCounters.h"

namespace korvex {

Texture* TextureCaches::ColourTextureFor(int index, bool transparent, const TextureDirectory& directory,
                                         StatCounters& counters) {
    auto it = colour_.find(index);
    if (it != colour_.end()) return it->second.get();
    std::unique_ptr<Texture> texture = MakeTexture(transparent);
    // Sizes are the file's words: one no image can have is never decoded, so it counts nothing,
    // and the sum stops at the counter's range instead of wrapping.
    const TextureEntry* e = directory.Entry(index);
    if (e && e->width > 0 && e->height > 0 && e->width <= kMaxImageDim && e->height <= kMaxImageDim) {
        int& counter = (transparent ? counters.gRawRGBATexMem : counters.gRawRGBTexMem).value;
        const int64_t sum = int64_t{counter} + int64_t{e->width} * int64_t{e->height};
        counter = static_cast<int>(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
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
