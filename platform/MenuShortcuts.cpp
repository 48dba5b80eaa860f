#include "platform/MenuShortcuts.h"

#include <wx/menuitem.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "platform/WxText.h"

namespace korvex::platform {

#ifdef __WXGTK__

namespace {

// The toolkit shows a shortcut only for a key it binds itself, and writes it in its own words
// ("Delete" for "Del"; "Ctrl+[1,..,6]" is no key at all). So the item's name label moves into a
// row with a label of our own at its end, styled as a shortcut. GTK's headers are not among
// the build's packages; these few calls of its stable C interface come from the GTK library
// the toolkit has already loaded.
struct GtkCalls {
    void* (*binGetChild)(void* bin) = nullptr;
    void (*containerAdd)(void* container, void* widget) = nullptr;
    void (*containerRemove)(void* container, void* widget) = nullptr;
    void* (*boxNew)(int orientation, int spacing) = nullptr;
    void (*boxPackStart)(void* box, void* child, int expand, int fill, unsigned padding) = nullptr;
    void (*boxPackEnd)(void* box, void* child, int expand, int fill, unsigned padding) = nullptr;
    void* (*labelNew)(const char* text) = nullptr;
    void (*widgetShowAll)(void* widget) = nullptr;
    void (*widgetSetMarginStart)(void* widget, int margin) = nullptr;
    void* (*widgetGetStyleContext)(void* widget) = nullptr;
    void (*styleContextAddClass)(void* context, const char* name) = nullptr;
    void* (*objectRef)(void* object) = nullptr;
    void (*objectUnref)(void* object) = nullptr;
    bool complete = false;
};

template <typename F>
bool Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    return f != nullptr;
}

const GtkCalls& Gtk() {
    static const GtkCalls calls = [] {
        GtkCalls c;
        c.complete =
            Resolve(c.binGetChild, "gtk_bin_get_child") && Resolve(c.containerAdd, "gtk_container_add") &&
            Resolve(c.containerRemove, "gtk_container_remove") && Resolve(c.boxNew, "gtk_box_new") &&
            Resolve(c.boxPackStart, "gtk_box_pack_start") && Resolve(c.boxPackEnd, "gtk_box_pack_end") &&
            Resolve(c.labelNew, "gtk_label_new") && Resolve(c.widgetShowAll, "gtk_widget_show_all") &&
            Resolve(c.widgetSetMarginStart, "gtk_widget_set_margin_start") &&
            Resolve(c.widgetGetStyleContext, "gtk_widget_get_style_context") &&
            Resolve(c.styleContextAddClass, "gtk_style_context_add_class") &&
            Resolve(c.objectRef, "g_object_ref") && Resolve(c.objectUnref, "g_object_unref");
        return c;
    }();
    return calls;
}

constexpr int kHorizontal = 0;    // GTK_ORIENTATION_HORIZONTAL
constexpr int kShortcutGap = 24;  // pixels between the longest name and its shortcut

}  // namespace

bool ShowShortcutText(wxMenuItem& item, const std::string& text) {
    const GtkCalls& gtk = Gtk();
    void* menuItem = item.GetMenuItem();
    if (!gtk.complete || !menuItem) return false;
    void* name = gtk.binGetChild(menuItem);
    if (!name) return false;

    // The item keeps its name label (with its mnemonic); it only moves into the row. Nothing
    // here sets the item's label again afterwards, which would expect the label as the child.
    void* row = gtk.boxNew(kHorizontal, 0);
    gtk.objectRef(name);
    gtk.containerRemove(menuItem, name);
    gtk.boxPackStart(row, name, 1, 1, 0);
    gtk.objectUnref(name);

    void* shortcut = gtk.labelNew(ToWx(text).utf8_str());
    gtk.widgetSetMarginStart(shortcut, kShortcutGap);
    gtk.styleContextAddClass(gtk.widgetGetStyleContext(shortcut), "dim-label");
    gtk.boxPackEnd(row, shortcut, 0, 0, 0);

    gtk.containerAdd(menuItem, row);
    gtk.widgetShowAll(row);
    return true;
}

#else

bool ShowShortcutText(wxMenuItem&, const std::string&) {
    return false;
}

#endif

}  // namespace korvex::platform
