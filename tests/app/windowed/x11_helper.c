/* A small X client for the windowed tests: what a file manager and a window
 * manager would do to the viewer's window.
 *
 *   x11_helper drop WINDOW X Y FILE...   drags the files onto the window and
 *                                        drops them at (X, Y), window pixels,
 *                                        through the X drag-and-drop protocol
 *                                        (XDND), offering text/uri-list
 *   x11_helper drop-and-vanish WINDOW X Y FILE...
 *                                        starts the same drop and exits in
 *                                        the middle of it, its window gone,
 *                                        as a crashing file manager would
 *   x11_helper close WINDOW              asks the window to close
 *                                        (WM_DELETE_WINDOW), as a title bar's
 *                                        close button does
 *   x11_helper clipboard                 prints the CLIPBOARD selection as
 *                                        UTF-8, as a paste would get it
 *
 * WINDOW is an X window id (decimal or 0x hex). Exit status 0 when the target
 * finished the drop (or the close request was sent, or the clipboard was
 * read), 2 for a usage or connection problem, 3 when the target refused or
 * never answered (or nobody owns the clipboard).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;

static Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

static void send_client(Window to, Window about, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy;
  ev.xclient.window = about;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy, to, False, NoEventMask, &ev);
  XFlush(dpy);
}

/* file://<path> with every byte outside the unreserved set percent-encoded. */
static void append_uri(char** buf, size_t* len, size_t* cap, const char* path) {
  static const char hex[] = "0123456789ABCDEF";
  char abs_path[4096];
  if (path[0] != '/') {
    if (!getcwd(abs_path, sizeof abs_path - 1)) abs_path[0] = 0;
    strncat(abs_path, "/", sizeof abs_path - strlen(abs_path) - 1);
    strncat(abs_path, path, sizeof abs_path - strlen(abs_path) - 1);
    path = abs_path;
  }
  size_t need = *len + 7 + strlen(path) * 3 + 3;
  if (need > *cap) {
    *cap = need * 2;
    *buf = realloc(*buf, *cap);
    if (!*buf) exit(2);
  }
  memcpy(*buf + *len, "file://", 7);
  *len += 7;
  for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
        strchr("/-._~", *p)) {
      (*buf)[(*len)++] = (char)*p;
    } else {
      (*buf)[(*len)++] = '%';
      (*buf)[(*len)++] = hex[*p >> 4];
      (*buf)[(*len)++] = hex[*p & 15];
    }
  }
  (*buf)[(*len)++] = '\r';
  (*buf)[(*len)++] = '\n';
}

/* A server timestamp: the time of a property change on our own window. */
static Time server_time(Window w) {
  XEvent ev;
  Atom a = atom("X11_HELPER_TIME");
  XSelectInput(dpy, w, PropertyChangeMask);
  XChangeProperty(dpy, w, a, XA_STRING, 8, PropModeAppend, (const unsigned char*)"", 0);
  XWindowEvent(dpy, w, PropertyChangeMask, &ev);
  return ev.xproperty.time;
}

/* Waits up to `ms` for the next event; 0 when none came. */
static int next_event(XEvent* ev, int ms) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (XPending(dpy)) {
      XNextEvent(dpy, ev);
      return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= ms) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(dpy), &fds);
    struct timeval tv = {0, 20000};
    select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &tv);
  }
}

static int do_close(Window target) {
  send_client(target, target, atom("WM_PROTOCOLS"), (long)atom("WM_DELETE_WINDOW"), CurrentTime, 0, 0, 0);
  return 0;
}

static int do_drop(Window target, int x, int y, int nfiles, char** files, int vanish) {
  Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition");
  Atom status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished");
  Atom leave = atom("XdndLeave"), selection = atom("XdndSelection"), copy = atom("XdndActionCopy");
  Atom uri_list = atom("text/uri-list");

  Atom type;
  int fmt;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(dpy, target, aware, 0, 1, False, XA_ATOM, &type, &fmt, &n, &after, &data) !=
          Success ||
      n < 1 || !data) {
    fprintf(stderr, "x11_helper: the window takes no drops (no XdndAware)\n");
    return 3;
  }
  long version = (long)*(Atom*)data;
  XFree(data);
  if (version > 5) version = 5;

  char* uris = NULL;
  size_t len = 0, cap = 0;
  for (int i = 0; i < nfiles; ++i) append_uri(&uris, &len, &cap, files[i]);

  Window root = DefaultRootWindow(dpy);
  Window src = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  const Time t = server_time(src);
  XSetSelectionOwner(dpy, selection, src, t);
  if (XGetSelectionOwner(dpy, selection) != src) {
    fprintf(stderr, "x11_helper: could not own XdndSelection\n");
    return 2;
  }

  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy, target, root, x, y, &rx, &ry, &child);

  send_client(target, target, enter, (long)src, version << 24, (long)uri_list, 0, 0);
  send_client(target, target, position, (long)src, 0, ((long)rx << 16) | (ry & 0xFFFF), (long)t, (long)copy);
  if (vanish) {
    /* Gone before the target's status answer arrives: the answer goes to a
       window that no longer exists. */
    XDestroyWindow(dpy, src);
    XSync(dpy, False);
    free(uris);
    return 0;
  }

  int dropped = 0;
  XEvent ev;
  while (next_event(&ev, 8000)) {
    if (ev.type == ClientMessage && ev.xclient.message_type == status && !dropped) {
      if (!(ev.xclient.data.l[1] & 1)) {
        send_client(target, target, leave, (long)src, 0, 0, 0, 0);
        fprintf(stderr, "x11_helper: the window refused the drop\n");
        return 3;
      }
      send_client(target, target, drop, (long)src, 0, (long)t, 0, 0);
      dropped = 1;
    } else if (ev.type == SelectionRequest) {
      XSelectionRequestEvent* req = &ev.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = dpy;
      reply.xselection.requestor = req->requestor;
      reply.xselection.selection = req->selection;
      reply.xselection.target = req->target;
      reply.xselection.time = req->time;
      reply.xselection.property = None;
      if (req->target == uri_list && req->property != None) {
        XChangeProperty(dpy, req->requestor, req->property, uri_list, 8, PropModeReplace,
                        (const unsigned char*)uris, (int)len);
        reply.xselection.property = req->property;
      }
      XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
      free(uris);
      return 0;
    }
  }
  fprintf(stderr, "x11_helper: no answer from the window (dropped=%d)\n", dropped);
  return 3;
}

static int do_clipboard(void) {
  Atom clipboard = atom("CLIPBOARD"), utf8 = atom("UTF8_STRING"), prop = atom("X11_HELPER_PASTE");
  if (XGetSelectionOwner(dpy, clipboard) == None) {
    fprintf(stderr, "x11_helper: nobody owns the clipboard\n");
    return 3;
  }
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(dpy, clipboard, utf8, prop, w, CurrentTime);
  XFlush(dpy);
  XEvent ev;
  while (next_event(&ev, 5000)) {
    if (ev.type != SelectionNotify) continue;
    if (ev.xselection.property == None) {
      fprintf(stderr, "x11_helper: the clipboard owner refused UTF8_STRING\n");
      return 3;
    }
    Atom type;
    int fmt;
    unsigned long n, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(dpy, w, prop, 0, 1 << 24, True, AnyPropertyType, &type, &fmt, &n, &after, &data) !=
        Success)
      return 3;
    if (data) {
      fwrite(data, 1, n, stdout);
      XFree(data);
    }
    fflush(stdout);
    return 0;
  }
  fprintf(stderr, "x11_helper: no answer from the clipboard owner\n");
  return 3;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "clipboard") == 0) {
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
      fprintf(stderr, "x11_helper: no display\n");
      return 2;
    }
    int rc = do_clipboard();
    XCloseDisplay(dpy);
    return rc;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: x11_helper drop|drop-and-vanish WINDOW X Y FILE... | close WINDOW | clipboard\n");
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "x11_helper: no display\n");
    return 2;
  }
  const Window target = (Window)strtoul(argv[2], NULL, 0);
  int rc = 2;
  if (strcmp(argv[1], "close") == 0)
    rc = do_close(target);
  else if (strcmp(argv[1], "drop") == 0 && argc >= 6)
    rc = do_drop(target, atoi(argv[3]), atoi(argv[4]), argc - 5, argv + 5, 0);
  else if (strcmp(argv[1], "drop-and-vanish") == 0 && argc >= 6)
    rc = do_drop(target, atoi(argv[3]), atoi(argv[4]), argc - 5, argv + 5, 1);
  else
    fprintf(stderr, "x11_helper: unknown command\n");
  XCloseDisplay(dpy);
  return rc;
}
