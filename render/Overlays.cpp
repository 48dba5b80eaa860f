/*
 * Draws the flat layer over the scene: the drag rectangle, the text boxes of a loaded level, and
 * last the help panel, which covers them. It expects a projection in window pixels with the origin
 * at the bottom left, so heights measured from the top are written as h minus the distance. The GL
 * switches turned off at the start are not put back, so whatever draws next must set the ones it
 * needs.
 */
#include "render/GlHeaders.h"
#include "render/HelpTexts.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {

void Renderer::DrawOverlays() {
    const int w = width_;
    const int h = height_;
    const RenderFlags& flags = session_.flags;
    const Selection& selection = session_.selection;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);

    if (inputs_ && inputs_->dragActive) {
        glColor3fv(flags.SelectionColor);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // Drag positions grow downward and the projection upward: in a window 600 high, a drag
        // starting at y 100 is drawn from 500.
        glRecti(inputs_->dragStartX, h - inputs_->dragStartY, inputs_->dragX, h - inputs_->dragY);
        // The help panel is a glRecti too and would be a bare outline if the line mode stayed on.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }

    // Black text on a white box: the text colour is latched with the raster position.
    auto boxedAt = [](int x, int y) {
        glColor3f(0.0f, 0.0f, 0.0f);
        glRasterPos2i(x, y);
        glColor3f(1.0f, 1.0f, 1.0f);
    };
    if (session_.levelState == LevelState::Loaded) {
        if (flags.DisplayLocation) {
            const Vec3& p = session_.viewer.ViewerPosition;
            const Vec3 forward = ViewerBasis(session_.viewer).forward;
            boxedAt(10, h - 24);
            GLPrintBoxed(OverlayFont, "Location: %.1f, %.1f, %.1f", p.x, p.y, p.z);
            boxedAt(10, h - 40);
            GLPrintBoxed(OverlayFont, "Facing: %.1f, %.1f, %.1f", forward.x, forward.y, forward.z);
        }
        if (flags.DisplayFPS) {
            // Each frame moves the average a tenth of the way to the new time. From the initial
            // 0.1 s, a frame of 0.02 s gives 0.092 s, shown as 11fps. The average stands still
            // while the display is off.
            smoothedFrameTime_ = 0.1f * FrameTime + 0.9f * smoothedFrameTime_;
            boxedAt(w - 50, h - 20);
            GLPrintBoxed(OverlayFont, "%.0ffps", 1.0 / smoothedFrameTime_);
        }
        if (const Instance* primary = session_.level.Find(selection.PrimarySelection)) {
            const std::string selected =
                selection.SelectionSet.size() < 2
                    ? FormatText("Selected: '%s'", primary->name.c_str())
                    : FormatText("Selected: %d instances", static_cast<int>(selection.SelectionSet.size()));
            boxedAt(20, 30);
            GLPrintBoxedText(OverlayFont, selected);
            const Instance* master = primary->model ? session_.level.Find(primary->model->master) : nullptr;
            // The second box reaches 4 pixels left of its text: it starts where the first text
            // ends, so that it does not cover the first text's last letter.
            if (master) {
                boxedAt(20 + OverlayFont.TextWidth(selected) + 4, 30);
                GLPrintBoxed(OverlayFont, "  Parent: '%s'", master->name.c_str());
            }
        }
    }

    if (flags.HelpVisible) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(0.2f, 0.2f, 0.2f, 0.7f);
        glRecti(40, 40, w - 40, h - 40);
        glDisable(GL_BLEND);
        glColor3f(1.0f, 1.0f, 1.0f);
        if (session_.levelState == LevelState::NoLevel) {
            glRasterPos2i(100, h - 70);
            GLPrintLinesText(OverlayFont, kHelpIntroText);
        } else if (flags.HelpPage >= 1 && flags.HelpPage <= kHelpPageCount) {
            // HelpPage counts from 1 and the table from 0. A page number outside the range leaves
            // the panel without text.
            glRasterPos2i(80, h - 80);
            GLPrintLinesText(OverlayFont, kHelpPages[flags.HelpPage - 1]);
        }
    }
}

}  // namespace korvex
