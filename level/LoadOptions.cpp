/*
 * Seeds the load dialog from the stored settings, runs it, and once it is accepted copies the
 * choice into the options and back into the settings. The image-detail choice comes back as text,
 * whose second letter gives both the stored level and the texture size limit. Nothing is written
 * before the dialog returns, so a cancelled run has nothing to undo.
 */
#include "level/LoadOptions.h"

#include <algorithm>

#include "ui/Log.h"

namespace korvex {

TextureDetail TextureDetailOfText(const std::string& shownText) {
    char second = shownText.size() >= 2 ? shownText[1] : '\0';
    switch (second) {
        case 'o':
            return {1, 32};
        case 'e':
            return {2, 64};
        case 'i':
            return {3, 128};
        case 'a':
            return {4, 256};
        default:
            return {0, 32};
    }
}

bool RunLoadOptionsDialog(UiServices& ui, const Settings& settings, LoadOptions& options,
                          bool compressionSupported) {
    LoadOptionsChoice choice;
    // Stored levels start one above the list positions: level 3 selects entry 2. Level 0 has no
    // entry of its own and shows the first one, as level 1 does.
    choice.detailIndex = std::clamp(settings.Get(setting::kTextureDetail) - 1, 0, 3);
    choice.detailText.clear();
    choice.loadAllInsts = settings.Get(setting::kLoadAllInsts);
    choice.highResTerrain = settings.Get(setting::kUseHighTerrainTexDetail);
    choice.loadBumpmaps = settings.Get(setting::kLoadBumpmaps);
    choice.compressionSupported = compressionSupported;
    choice.compressedTextures = compressionSupported && settings.Get(setting::kUseCompressedTextures);

    if (!ui.RunLoadOptionsDialog(choice)) return false;

    LogPrintf("\n\nLoadLevelDlg:");
    std::string shown = choice.detailText;
    // The index is checked against the four entries before it is used; with neither text nor a
    // valid index, shown stays empty and TextureDetailOfText gives level 0 and size 32.
    if (shown.empty() && choice.detailIndex >= 0 && choice.detailIndex < 4)
        shown = LoadOptionsChoice::kDetailTexts[choice.detailIndex];
    if (shown.size() > 99) shown.resize(99);
    TextureDetail detail = TextureDetailOfText(shown);
    options.MaxTexDim = detail.maxTexDim;

    options.LoadBumpmaps = choice.loadBumpmaps;
    options.LoadAllInsts = choice.loadAllInsts;
    if (compressionSupported) {
        options.UseCompressedTextures = choice.compressedTextures;
        settings.Set(setting::kUseCompressedTextures, options.UseCompressedTextures);
    }
    LogPrintf("\n  Using GL_TextureCompression: %s", options.UseCompressedTextures ? "true" : "false");
    LogPrintf("\n  MaxTexDim: %d", options.MaxTexDim);

    settings.Set(setting::kUseHighTerrainTexDetail, choice.highResTerrain);
    options.TerrainTexSize = choice.highResTerrain ? 256 : 128;

    settings.Set(setting::kTextureDetail, detail.level);
    settings.Set(setting::kLoadAllInsts, options.LoadAllInsts);
    settings.Set(setting::kLoadBumpmaps, options.LoadBumpmaps);
    return true;
}

}  // namespace korvex
