/* Test tool: a window that offers files as text/uri-list when dragged from, as a file manager
 * does, so end-to-end tests can drop real files on the program with the X pointer.
 * Usage: drag_source X Y FILE...   (a 160 x 120 window at X,Y; an argument with "://" is offered
 * as the URI it is; prints "ready" once it shows,
 * "offered" each time a drop takes the files, and "ended" when a drag ends) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gchar** uris;

static void on_data_get(GtkWidget* w, GdkDragContext* ctx, GtkSelectionData* sel, guint info,
                        guint time, gpointer d) {
  (void)w, (void)ctx, (void)info, (void)time, (void)d;
  gtk_selection_data_set_uris(sel, uris);
  puts("offered");
  fflush(stdout);
}

static void on_drag_end(GtkWidget* w, GdkDragContext* ctx, gpointer d) {
  (void)w, (void)ctx, (void)d;
  puts("ended");
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget* w, GdkEvent* e, gpointer d) {
  (void)w, (void)e, (void)d;
  puts("ready");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: drag_source X Y FILE...\n");
    return 2;
  }
  gtk_init(NULL, NULL);
  int n = argc - 3;
  uris = g_new0(gchar*, n + 1);
  for (int i = 0; i < n; i++) {
    if (strstr(argv[i + 3], "://") != NULL) { /* a URI already (a link, say): offered as it is */
      uris[i] = g_strdup(argv[i + 3]);
      continue;
    }
    gchar* abs = g_canonicalize_filename(argv[i + 3], NULL);
    uris[i] = g_filename_to_uri(abs, NULL, NULL);
    g_free(abs);
    if (uris[i] == NULL) {
      fprintf(stderr, "not a file name: %s\n", argv[i + 3]);
      return 2;
    }
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(win), 160, 120);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
  gtk_window_move(GTK_WINDOW(win), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gchar* text = g_path_get_basename(argv[3]);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(text));
  g_free(text);
  gtk_container_add(GTK_CONTAINER(win), box);

  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(win, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
