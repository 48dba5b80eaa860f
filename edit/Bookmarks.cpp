/*
 * Keeps a list of camera places and moves the viewer through it. Positions and views are two
 * parallel vectors that share an index, so an entry must be added to or erased from both together.
 * CurrentBookmark is the index both functions keep up to date.
 */
#include "edit/Bookmarks.h"

#include <cstdint>

#include "level/LevelDatabase.h"

namespace korvex {

void NextBookmark(Session& session) {
    Bookmarks& b = session.bookmarks;
    if (!b.HasBookmarks()) return;
    // On unsigned values, as the index may stand one past the end after a removal.
    const uint32_t count = static_cast<uint32_t>(b.positions.size());
    // The remainder wraps from the last bookmark to the first: with 3 bookmarks, index 2 goes to 3
    // % 3 = 0. count is above 0 here because of the return above.
    b.CurrentBookmark = static_cast<int32_t>((static_cast<uint32_t>(b.CurrentBookmark) + 1u) % count);
    Viewer& viewer = session.viewer;
    viewer.ViewerPosition = b.positions[static_cast<size_t>(b.CurrentBookmark)];
    viewer.ViewerPitch = b.views[static_cast<size_t>(b.CurrentBookmark)].first;
    viewer.ViewerYaw = b.views[static_cast<size_t>(b.CurrentBookmark)].second;
    session.status.Flash(count == 1 ? "Moved to only bookmark" : "Moved to next bookmark");
}

void ToggleBookmark(Session& session) {
    Bookmarks& b = session.bookmarks;
    const Vec3& here = session.viewer.ViewerPosition;
    for (size_t k = 0; k < b.positions.size(); ++k) {
        // The match is exact, so a camera moved by the slightest amount sets a second bookmark
        // nearby.
        if (!(b.positions[k] == here)) continue;
        // Erasing an earlier entry shifts the later ones down, so the index follows its bookmark:
        // removing entry 0 while 2 is current makes it 1.
        if (b.CurrentBookmark > static_cast<int32_t>(k)) --b.CurrentBookmark;
        b.positions.erase(b.positions.begin() + static_cast<std::ptrdiff_t>(k));
        b.views.erase(b.views.begin() + static_cast<std::ptrdiff_t>(k));
        session.status.Flash("Removed bookmark at current position");
        return;
    }
    b.positions.push_back(here);
    b.views.emplace_back(session.viewer.ViewerPitch, session.viewer.ViewerYaw);
    b.CurrentBookmark = static_cast<int32_t>(b.positions.size()) - 1;
    session.status.Flash("Set bookmark at current position");
}

void GotoLocation(Session& session, const Vec3& position) {
    session.viewer.ViewerPosition = position;
}

}  // namespace korvex
