// A GTK window with one text view for end-to-end tests: it takes the keyboard focus, and after
// every change writes the whole text to the file named on the command line.
//   talvora_text_window OUTPUT [TITLE]
#include <gtk/gtk.h>

#include <cstdio>

namespace {

void save_text(GtkTextBuffer* buffer, gpointer path) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  // Written whole and renamed into place, so a reader never sees half a text.
  g_file_set_contents(static_cast<const char*>(path), text, -1, nullptr);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTPUT [TITLE]\n", argv[0]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc == 3 ? argv[2] : "Talvora test text");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_container_add(GTK_CONTAINER(window), view);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  save_text(buffer, argv[1]);
  g_signal_connect(buffer, "changed", G_CALLBACK(save_text), argv[1]);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  return 0;
}
