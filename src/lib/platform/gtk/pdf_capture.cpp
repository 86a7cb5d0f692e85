#include "platform/gtk/pdf_capture.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "glib/gobject_ptr.h"
#include "platform/gtk/dialogs.h"
#include "policy/paths.h"
#include "services/serial_worker.h"

namespace quillora {
namespace {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const {
    if (s) cairo_surface_destroy(s);
  }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
struct CairoDeleter {
  void operator()(cairo_t* c) const {
    if (c) cairo_destroy(c);
  }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

std::string message_of(GError* err, const char* fallback) {
  GErrorPtr e(err);
  return e && e->message ? e->message : fallback;
}

// Style text cannot end its own element: "</style" inside it would let the rest be read as markup.
std::string inert_style(std::string css) {
  for (size_t at = 0; (at = css.find("</", at)) != std::string::npos; at += 3) css.replace(at, 2, "<\\/");
  return css;
}

// The capture's document: no script of its own, nothing fetched from the network (only local
// images through the asset scheme and inline data), the copy inside a band that shows one slice.
// The copy is laid out at `width` CSS px exactly as in the window and drawn `scale` times larger
// by a transform, so that its lines break where they broke in the window, where the page breaks
// were measured (a zoomed page would measure text anew at the larger size).
std::string capture_document(const std::string& styles, const std::string& html, int width, double scale) {
  const std::string w = std::to_string(width) + "px";
  const std::string wide = std::to_string(static_cast<long>(std::lround(width * scale))) + "px";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src asset: data:; font-src data:\">"
         "<style>" + inert_style(styles) + "</style>"
         "<style>html,body{margin:0!important;padding:0!important;background:#fff!important;width:" + wide +
         "!important;min-width:0!important;height:auto!important;overflow:hidden!important}"
         "#quillora-band{position:relative;width:" + wide + ";overflow:hidden;background:#fff}"
         "#quillora-copy{position:absolute;left:0;top:0;width:" + w + ";transform-origin:0 0;transform:scale(" +
         std::to_string(scale) + ")}</style>"
         "</head><body><div id=\"quillora-band\"><div id=\"quillora-copy\">" + html + "</div></div></body></html>";
}

// Waits for fonts and images, and answers the copy's height as drawn, in image pixels.
constexpr const char* kMeasure =
    "await document.fonts.ready;"
    "await Promise.all(Array.from(document.images).filter(i => !i.complete)"
    "  .map(i => new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })));"
    "const band = document.getElementById('quillora-band');"
    "band.style.height = '1px';"
    "return document.getElementById('quillora-copy').getBoundingClientRect().height;";

// Shows the slice starting at `top` of the copy as drawn, in image pixels, in a band `height`
// tall. The band keeps one height for the whole export and the copy moves by a transform, so
// that no slice lays the document out again.
constexpr const char* kShowSlice =
    "const band = document.getElementById('quillora-band');"
    "if (band.style.height !== height + 'px') band.style.height = height + 'px';"
    "document.getElementById('quillora-copy').style.transform = `translateY(${-top}px) scale(${scale})`;"
    "return band.getBoundingClientRect().height;";

constexpr unsigned kOpenTimeoutSeconds = 120;

// One export's capture: the view, and the PDF being assembled while pages are captured.
struct Session : std::enable_shared_from_this<Session> {
  WebHost* host = nullptr;
  GObjectPtr<WebKitWebView> view;
  bool closed = false;
  bool failed = false;  // nothing more is done after a failure; the page closes the capture
  bool loaded = false;
  int css_width = 0;
  Responder on_open;  // pending until the copy is laid out

  double scale = 2;

  // Pages in progress.
  std::vector<long> breaks;
  long band = 0;  // the tallest slice
  long offset = 0;
  size_t page = 0;
  int capture_width = 0;
  std::string pdf;
  SurfacePtr surface;
  CairoPtr cr;
  Responder on_pages;
  bool placing = false;  // a slice is being encoded and placed on the worker thread
  std::shared_ptr<Session> self;  // set while placing

  ~Session() { close(); }

  void close() {
    closed = true;
    fail("The capture was closed");
    if (view) {
      g_signal_handlers_disconnect_by_data(view.get(), this);
      webkit_web_view_terminate_web_process(view.get());
      view.reset();
    }
  }

  void fail(const std::string& message) {
    failed = true;
    if (on_open) std::exchange(on_open, nullptr)(Reply::error(message));
    if (on_pages) std::exchange(on_pages, nullptr)(Reply::error(message));
    // A slice being placed on the worker still uses the PDF; it is dropped once that is done.
    if (placing) return;
    cr.reset();
    surface.reset();
    pdf.clear();
  }

  // Keeps the session alive across an asynchronous step and drops the step if it was closed.
  struct Hold {
    std::shared_ptr<Session> session;
  };
  Hold* hold() { return new Hold{shared_from_this()}; }

  void call(const char* body, GVariant* args, GAsyncReadyCallback done) {
    webkit_web_view_call_async_javascript_function(view.get(), body, -1, args, nullptr, nullptr, nullptr, done, hold());
  }

  static std::shared_ptr<Session> take(gpointer data) {
    std::unique_ptr<Hold> h(static_cast<Hold*>(data));
    if (h->session->closed || h->session->failed) return nullptr;
    return h->session;
  }

  void start(const std::string& document) {
    // A copy that never finishes loading must not keep the export waiting for ever.
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kOpenTimeoutSeconds, +[](gpointer data) -> gboolean {
      if (auto s = take(data); s && s->on_open) s->fail("the copy was not laid out within " + std::to_string(kOpenTimeoutSeconds) + " seconds");
      return G_SOURCE_REMOVE;
    }, hold(), nullptr);
    g_signal_connect(view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
      auto* s = static_cast<Session*>(data);
      if (event != WEBKIT_LOAD_FINISHED || s->loaded) return;
      s->loaded = true;
      s->call(kMeasure, nullptr, on_measured);
    }), this);
    g_signal_connect(view.get(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) -> gboolean {
      static_cast<Session*>(data)->fail(std::string("the copy did not load: ") + (error ? error->message : "unknown error"));
      return TRUE;
    }), this);
    g_signal_connect(view.get(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
      static_cast<Session*>(data)->fail("the capture's web process ended");
    }), this);
    // The copy is shown, never navigated away from: nothing but the first load is allowed.
    g_signal_connect(view.get(), "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) -> gboolean {
      auto* s = static_cast<Session*>(data);
      if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !s->loaded) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }), this);
    webkit_web_view_load_html(view.get(), document.c_str(), "about:blank");
  }

  static void on_measured(GObject* source, GAsyncResult* result, gpointer data) {
    GError* err = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err));
    auto s = take(data);
    if (!s) return g_clear_error(&err);
    if (!value) return s->fail("the copy could not be measured: " + message_of(err, "unknown error"));
    const double height = jsc_value_to_double(value.get());
    // A probe of one row gives the width the capture really has.
    webkit_web_view_get_snapshot(s->view.get(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_probe, new std::pair<Hold*, double>(s->hold(), height));
  }

  static void on_probe(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::pair<Hold*, double>> p(static_cast<std::pair<Hold*, double>*>(data));
    GError* err = nullptr;
    GObjectPtr<GdkTexture> texture(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &err));
    auto s = take(p->first);
    if (!s) return g_clear_error(&err);
    if (!texture) return s->fail("the snapshot failed: " + message_of(err, "unknown error"));
    s->capture_width = gdk_texture_get_width(texture.get());
    const long height = static_cast<long>(std::ceil(p->second));
    if (s->on_open) std::exchange(s->on_open, nullptr)(Reply::json(Json{{"width", s->capture_width}, {"height", height}}));
  }

  static cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }

  void pages(std::vector<long> bottoms, long from, Responder respond) {
    if (on_pages || placing) return respond(Reply::error("a capture is already running"));
    if (failed || !capture_width) return respond(Reply::error("the copy is not laid out"));
    on_pages = std::move(respond);
    breaks = std::move(bottoms);
    offset = from;
    band = 0;
    for (size_t i = 0; i < breaks.size(); ++i) band = std::max(band, breaks[i] - (i ? breaks[i - 1] : 0));
    page = 0;
    pdf.clear();
    surface.reset(cairo_pdf_surface_create_for_stream(append, &pdf, PdfPageLayout::kPageWidth, PdfPageLayout::kPageHeight));
    cr.reset(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail("the PDF could not be started");
    next_page();
  }

  long slice_top() const { return page == 0 ? 0 : breaks[page - 1]; }

  void next_page() {
    if (page == breaks.size()) return finish();
    const long top = slice_top();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "top", g_variant_new_double(static_cast<double>(offset + top)));
    g_variant_builder_add(&args, "{sv}", "height", g_variant_new_double(static_cast<double>(band)));
    g_variant_builder_add(&args, "{sv}", "scale", g_variant_new_double(scale));
    call(kShowSlice, g_variant_builder_end(&args), on_slice_shown);
  }

  static void on_slice_shown(GObject* source, GAsyncResult* result, gpointer data) {
    GError* err = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &err));
    auto s = take(data);
    if (!s) return g_clear_error(&err);
    if (!value) return s->fail("a slice could not be shown: " + message_of(err, "unknown error"));
    webkit_web_view_get_snapshot(s->view.get(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_slice, s->hold());
  }

  static void on_slice(GObject* source, GAsyncResult* result, gpointer data) {
    GError* err = nullptr;
    GObjectPtr<GdkTexture> texture(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &err));
    auto s = take(data);
    if (!s) return g_clear_error(&err);
    if (!texture) return s->fail("the snapshot failed: " + message_of(err, "unknown error"));
    auto shot = std::make_shared<SurfacePtr>(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, gdk_texture_get_width(texture.get()), gdk_texture_get_height(texture.get())));
    if (cairo_surface_status(shot->get()) != CAIRO_STATUS_SUCCESS) return s->fail("out of memory for a slice");
    cairo_surface_flush(shot->get());
    gdk_texture_download(texture.get(), cairo_image_surface_get_data(shot->get()),
                         static_cast<gsize>(cairo_image_surface_get_stride(shot->get())));
    cairo_surface_mark_dirty(shot->get());
    texture.reset();
    // Encoding and placing take a while; the window's thread stays free for the window meanwhile.
    // The session keeps itself alive until the slice is placed, so that it always ends on this
    // thread; the worker's closures hold it only by address.
    s->placing = true;
    s->self = s;
    Session* raw = s.get();
    placer().post(
        [raw, shot]() {
          std::string error = raw->place(shot->get());
          return error.empty() ? Reply::null() : Reply::error(error);
        },
        [raw](Reply reply) {
          run_on_main([raw, reply = std::move(reply)]() {
            std::shared_ptr<Session> s = std::move(raw->self);
            s->placing = false;
            if (s->closed || s->failed || !s->on_pages) return s->fail("The capture was closed");
            if (!reply.ok()) return s->fail(reply.body);
            ++s->page;
            s->host->emit("pdf-progress", Json{{"page", s->page}, {"pages", s->breaks.size()}});
            s->next_page();
          });
        });
  }

  static SerialWorker& placer() {
    static SerialWorker* worker = new SerialWorker();  // lives as long as the process
    return *worker;
  }

  // Puts the captured slice on its own page: a white bitmap of the slice's rows, encoded as JPEG,
  // 180 mm wide at the top left of the content box, and the page number at the foot.
  std::string place(cairo_surface_t* shot) {
    const int width = capture_width;
    const int rows = static_cast<int>(breaks[page] - slice_top());

    SurfacePtr slice(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows));
    if (cairo_surface_status(slice.get()) != CAIRO_STATUS_SUCCESS) return "out of memory for a slice";
    {
      CairoPtr c(cairo_create(slice.get()));
      cairo_set_source_rgb(c.get(), 1, 1, 1);
      cairo_paint(c.get());
      cairo_set_source_surface(c.get(), shot, 0, 0);
      cairo_paint(c.get());
    }
    cairo_surface_flush(slice.get());

    // JPEG at quality 0.92 through gdk-pixbuf, from the slice's rows as packed RGB.
    const int stride = cairo_image_surface_get_stride(slice.get());
    const unsigned char* px = cairo_image_surface_get_data(slice.get());
    GObjectPtr<GdkPixbuf> rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, rows));
    if (!rgb) return "out of memory for a slice";
    const int out_stride = gdk_pixbuf_get_rowstride(rgb.get());
    guchar* out = gdk_pixbuf_get_pixels(rgb.get());
    for (int y = 0; y < rows; ++y) {
      const auto* in = reinterpret_cast<const uint32_t*>(px + static_cast<size_t>(y) * stride);
      guchar* o = out + static_cast<size_t>(y) * out_stride;
      for (int x = 0; x < width; ++x) {
        o[3 * x] = static_cast<guchar>(in[x] >> 16);
        o[3 * x + 1] = static_cast<guchar>(in[x] >> 8);
        o[3 * x + 2] = static_cast<guchar>(in[x]);
      }
    }
    gchar* jpeg = nullptr;
    gsize jpeg_size = 0;
    GError* err = nullptr;
    const std::string quality = std::to_string(PdfPageLayout::kJpegQuality);
    if (!gdk_pixbuf_save_to_buffer(rgb.get(), &jpeg, &jpeg_size, "jpeg", &err, "quality", quality.c_str(), nullptr))
      return "a slice could not be encoded: " + message_of(err, "unknown error");
    rgb.reset();
    // The PDF embeds the JPEG as it is.
    cairo_surface_set_mime_data(slice.get(), CAIRO_MIME_TYPE_JPEG, reinterpret_cast<unsigned char*>(jpeg), jpeg_size, g_free, jpeg);

    cairo_t* c = cr.get();
    const double points_per_pixel = PdfPageLayout::kContentWidth / width;
    cairo_save(c);
    cairo_translate(c, PdfPageLayout::kMargin, PdfPageLayout::kMargin);
    cairo_scale(c, points_per_pixel, points_per_pixel);
    cairo_set_source_surface(c, slice.get(), 0, 0);
    cairo_paint(c);
    cairo_restore(c);

    const std::string number = std::to_string(page + 1) + " / " + std::to_string(breaks.size());
    cairo_select_font_face(c, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, PdfPageLayout::kFooterSize);
    cairo_text_extents_t ext;
    cairo_text_extents(c, number.c_str(), &ext);
    cairo_set_source_rgb(c, PdfPageLayout::kFooterGrey, PdfPageLayout::kFooterGrey, PdfPageLayout::kFooterGrey);
    cairo_move_to(c, PdfPageLayout::kFooterX - ext.x_advance / 2, PdfPageLayout::kFooterBaseline);
    cairo_show_text(c, number.c_str());
    cairo_show_page(c);
    if (cairo_status(c) != CAIRO_STATUS_SUCCESS) return std::string("the PDF could not be written: ") + cairo_status_to_string(cairo_status(c));
    return {};
  }

  void finish() {
    cr.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    surface.reset();
    if (status != CAIRO_STATUS_SUCCESS) return fail(std::string("the PDF could not be written: ") + cairo_status_to_string(status));
    std::string bytes = std::move(pdf);
    pdf.clear();
    if (on_pages) std::exchange(on_pages, nullptr)(Reply::bytes(std::move(bytes), "application/octet-stream"));
  }
};

WebKitWebView* capture_view() {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-javascript-markup", FALSE,  // the copy's own markup never runs script
      "enable-page-cache", FALSE, "enable-html5-database", FALSE, "enable-html5-local-storage", FALSE,
      "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-developer-extras", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GObjectPtr<WebKitNetworkSession> session(webkit_network_session_new_ephemeral());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebHost::web_context(),
                                            "network-session", session.get(), "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);
  return view;
}

struct PdfService {
  WebHost* host = nullptr;
  std::shared_ptr<Session> session;

  void close() {
    if (!session) return;
    if (session->view) WebHost::forget_asset_view(session->view.get());
    session->close();
    session.reset();
  }
};

}  // namespace

void register_pdf_services(Dispatcher& d, WebHost& host) {
  static PdfService service;  // one window, one export at a time
  service.host = &host;

  d.add("pdf_capture_open", [](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded() || !args.contains("html") || !args["html"].is_string())
      return respond(Reply::error("pdf_capture_open needs the copy's html"));
    const int width = args.value("width", 0);
    const double scale = args.value("scale", 2.0);
    if (width < 1 || width > 10000 || !(scale > 0 && scale <= 4)) return respond(Reply::error("pdf_capture_open: bad width or scale"));
    service.close();
    auto s = std::make_shared<Session>();
    s->host = service.host;
    s->css_width = width;
    s->scale = scale;
    s->view.reset(capture_view());
    // The copy shows the document's local images, served with the same scope checks as the window's.
    WebHost::allow_asset_view(s->view.get());
    s->on_open = std::move(respond);
    service.session = s;
    s->start(capture_document(args.value("styles", std::string()), args["html"].get<std::string>(), width, scale));
  });

  d.add("pdf_capture_pages", [](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (!service.session) return respond(Reply::error("no copy is open for capture"));
    if (args.is_discarded() || !args.contains("breaks") || !args["breaks"].is_array() || args["breaks"].empty())
      return respond(Reply::error("pdf_capture_pages needs page breaks"));
    std::vector<long> breaks;
    long last = 0;
    for (const auto& b : args["breaks"]) {
      if (!b.is_number()) return respond(Reply::error("pdf_capture_pages: a page break is not a number"));
      const long v = std::lround(b.get<double>());
      if (v <= last || v - last > 100000) return respond(Reply::error("pdf_capture_pages: page breaks must increase by at most 100000"));
      breaks.push_back(v);
      last = v;
    }
    service.session->pages(std::move(breaks), std::lround(args.value("offset", 0.0)), std::move(respond));
  });

  d.add("pdf_capture_close", [](const Request&, Responder respond) {
    service.close();
    respond(Reply::null());
  });

  // Opening the exported file is granted for the file the user has just named in the save
  // dialog, and only once: the page cannot have any other file opened through this service.
  d.add("pdf_open_exported", [](const Request& r, Responder respond) {
    Json args = r.json_args();
    const std::string path = path_from_page(args.is_discarded() ? std::string() : args.value("path", std::string()));
    const std::string chosen = take_latest_save_choice();
    if (path.empty() || path != chosen) return respond(Reply::error("Only the file just chosen in the save dialog can be opened"));
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return respond(Reply::error("Not a file: " + path_to_page(path)));
    auto file = adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    auto* holder = new Responder(std::move(respond));
    g_app_info_launch_default_for_uri_async(
        uri.get(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Responder> reply(static_cast<Responder*>(data));
          GError* err = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &err)) (*reply)(Reply::null());
          else (*reply)(Reply::error("Could not open: " + message_of(err, "unknown error")));
        },
        holder);
  });
}

}  // namespace quillora
