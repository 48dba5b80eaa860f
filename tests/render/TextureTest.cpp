/*
 * Checks on a live GL context how pooled render textures are reused, sized and deleted, and how a
 * level texture's GL name is replaced on refill and dropped on clear.
 */
#include "render/GlHeaders.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

using TextureTest = RenderFixture;

TEST_F(TextureTest, PoolHandsOutTheLastReleasedTextureFirst) {
    RenderTexturePool& pool = renderer_->ShadowMapPool;
    RenderTexture* a = pool.Acquire();
    RenderTexture* b = pool.Acquire();
    ASSERT_NE(a, b);
    EXPECT_EQ(a->width, 128);
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.Acquire(), b);
    EXPECT_EQ(pool.Acquire(), a);
    // Still two after four calls to Acquire: the last two were served from the released textures.
    EXPECT_EQ(pool.Created(), 2u);
    // Copied out first, so the check after Clear need not go through b, which is still handed out
    // at that point.
    const GLuint name = b->Name();
    EXPECT_TRUE(glIsTexture(name));
    pool.Clear();
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureTest, TerrainQuadsTakeTheSizeInForceWhenMade) {
    RenderTexturePool& pool = renderer_->TextureQuadPool;
    RenderTexture* small = pool.Acquire();
    session_->loadOptions.TerrainTexSize = 256;
    RenderTexture* large = pool.Acquire();
    EXPECT_EQ(small->width, 128);
    EXPECT_EQ(large->width, 256);
    pool.Release(small);
    // Only the 128 texture is free here, so it comes back although the option now says 256.
    EXPECT_EQ(pool.Acquire()->width, 128);  // kept, not remade
}

TEST_F(TextureTest, LevelTextureObjectsDeleteTheirNamesWhenRefilledOrCleared) {
    std::unique_ptr<Texture> texture = session_->level.textureCaches.MakeTexture(false);
    LevelTextureObjects objects;
    const uint8_t texels[2 * 3 * 4] = {255, 0, 0, 255};
    objects.Fill(*texture, 2, 3, texels);  // any size: the mipmap builder scales it
    const GLuint first = objects.NameOf(texture.get());
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(glIsTexture(first));
    objects.Fill(*texture, 2, 3, texels);
    // GL may hand a deleted name out again, so this holds only if the refill's new name differs
    // from the first.
    EXPECT_FALSE(glIsTexture(first));
    const GLuint second = objects.NameOf(texture.get());
    EXPECT_TRUE(glIsTexture(second));
    objects.Clear();
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(objects.NameOf(texture.get()), 0u);
}

}  // namespace
}  // namespace korvex::test
