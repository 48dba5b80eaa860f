#pragma once
// The "Level Load Options" dialog: what the next level load reads, kept in the "LoadLevelDlg"
// settings between runs.

#include "level/Settings.h"
#include "ui/UiServices.h"

namespace korvex {

struct LoadOptions {
    int MaxTexDim = 64;  // largest texture side the load looks up
    int TerrainTexSize = 128;
    bool LoadBumpmaps = false;
    bool LoadAllInsts = true;
    bool UseCompressedTextures = false;
};

// The detail level (0..4) and MaxTexDim that the list's shown text stands for, taken from
// its second letter.
struct TextureDetail {
    int level;
    int maxTexDim;
};
TextureDetail TextureDetailOfText(const std::string& shownText);

// Fills the dialog from the settings, runs it and, on OK, sets options and stores the choice.
// Cancel changes neither options nor the settings file. compressionSupported: whether the GL
// context offers texture compression; without it "UseCompressedTextures" is neither read nor
// written. The dialog may report its choice by detailText or, leaving that empty, by
// detailIndex alone.
bool RunLoadOptionsDialog(UiServices& ui, const Settings& settings, LoadOptions& options,
                          bool compressionSupported);

}  // namespace korvex
