#include "webshell/detail/message_text.h"

#include "webshell/detail/glib_ptr.h"

#include <algorithm>

namespace webshell::detail {
namespace {

constexpr int MIN_TEXT_WIDTH_CHARS = 40;
constexpr int TEXT_WIDTH_CHARS = 60;
constexpr int MAX_TEXT_HEIGHT = 480;

// The dialog's main text is the first label of its message area.
GtkLabel* main_label(GtkMessageDialog* dialog) {
    auto* area = gtk_message_dialog_get_message_area(dialog);
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(area)));
    GtkLabel* found = nullptr;
    for (auto* item = children.get(); item && !found; item = item->next)
        if (GTK_IS_LABEL(item->data)) found = GTK_LABEL(item->data);
    return found;
}

int max_text_height() {
    auto* display = gdk_display_get_default();
    auto* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return MAX_TEXT_HEIGHT;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return std::clamp(area.height / 2, 1, MAX_TEXT_HEIGHT);
}

} // namespace

void fit_message_text(GtkMessageDialog* dialog) {
    auto* label = main_label(dialog);
    if (!label) return;
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    // A minimum width spares the toolkit from laying a long word out one character per line when it
    // measures the label, which takes seconds for a few thousand characters.
    gtk_label_set_width_chars(label, MIN_TEXT_WIDTH_CHARS);
    gtk_label_set_max_width_chars(label, TEXT_WIDTH_CHARS);
    gtk_label_set_selectable(label, TRUE);
    // A line broken inside a word shows no hyphen: the text is shown as it is.
    GOwned<PangoAttrList, pango_attr_list_unref> attributes(pango_attr_list_new());
    pango_attr_list_insert(attributes.get(), pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(label, attributes.get());

    // The label moves into a scrolled area that is as tall as the text, up to the limit.
    auto* area = GTK_BOX(gtk_message_dialog_get_message_area(dialog));
    auto* scrolled = GTK_SCROLLED_WINDOW(gtk_scrolled_window_new(nullptr, nullptr));
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_scrolled_window_set_max_content_height(scrolled, max_text_height());
    {
        auto kept = retain(label); // the area's reference goes with the removal
        gtk_container_remove(GTK_CONTAINER(area), GTK_WIDGET(label));
        gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(label));
    }
    gtk_box_pack_start(area, GTK_WIDGET(scrolled), TRUE, TRUE, 0);
    gtk_box_reorder_child(area, GTK_WIDGET(scrolled), 0);
    gtk_widget_show_all(GTK_WIDGET(scrolled));
}

} // namespace webshell::detail
