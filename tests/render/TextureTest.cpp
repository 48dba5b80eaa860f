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
    EXPECT_EQ(pool.Created(), 2u);
    const GLuint name = b->glName;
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
    EXPECT_EQ(pool.Acquire()->width, 128);  // kept, not remade
}

TEST_F(TextureTest, LevelTextureDeletesItsNameWithIt) {
    std::unique_ptr<Texture> texture = session_->textureFactory.MakeTexture(false);
    const uint8_t texels[2 * 3 * 4] = {255, 0, 0, 255};
    UploadTexture(*texture, 2, 3, texels);  // any size: the mipmap builder scales it
    const GLuint name = texture->glName;
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(glIsTexture(name));
    texture.reset();
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace korvex::test
