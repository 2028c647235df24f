// The GStreamer source element for "velna-media" addresses, loaded by the
// web process from GST_PLUGIN_PATH. The web engine hands a <video>'s
// velna-media address to playbin as it is; this element is what playbin
// finds for it. It reads plain bytes from the host over the media channel
// (the host keeps the keys), is seekable and learns the stream's size from
// its first read, so demuxers can read it at random.
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/app/host_context.h"
#include "host/io/media_channel_client.h"

namespace {

using velna::host::MediaChannelAnswer;
using velna::host::MediaChannelClient;

const std::string kScheme(velna::host::kMediaScheme);
// Demuxers read small pieces at scattered offsets; each host read brings
// this much at once so most of them are answered from memory.
constexpr std::uint64_t kReadAhead = 2u << 20;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

struct SourceState {
  std::mutex uriMutex;  // the address is set from the application's thread
  std::string uri;

  MediaChannelClient client{variable(velna::host::kMediaChannelPathVariable),
                            variable(velna::host::kMediaChannelTokenVariable)};
  // The streaming thread's own, between start and stop.
  std::string id;
  std::optional<std::uint64_t> size;  // known from the first read on
  std::uint64_t windowStart = 0;
  std::string window;  // plain bytes from windowStart on
  std::atomic<bool> flushing = false;
};

// The id of "velna-media://localhost/<id>": the path without its slashes.
std::string streamIdOf(const std::string& uri) {
  const auto authority = uri.find("://");
  if (authority == std::string::npos) return {};
  const auto path = uri.find('/', authority + 3);
  if (path == std::string::npos) return {};
  const auto id = uri.find_first_not_of('/', path);
  return id == std::string::npos ? std::string() : uri.substr(id);
}

}  // namespace

struct VelnaMediaSrc {
  GstBaseSrc parent;
  SourceState* state;
};

struct VelnaMediaSrcClass {
  GstBaseSrcClass parent_class;
};

namespace {

void initUriHandler(gpointer iface, gpointer);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(VelnaMediaSrc, velna_media_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, initUriHandler))

namespace {

enum { kPropertyLocation = 1 };

SourceState& stateOf(gpointer source) { return *reinterpret_cast<VelnaMediaSrc*>(source)->state; }

bool setUri(gpointer source, const gchar* uri, GError** error) {
  if (uri == nullptr || !gst_uri_has_protocol(uri, kScheme.c_str())) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "Not a velna-media address");
    return false;
  }
  if (GST_STATE(GST_ELEMENT(source)) != GST_STATE_NULL && GST_STATE(GST_ELEMENT(source)) != GST_STATE_READY) {
    g_set_error(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The address cannot change while playing");
    return false;
  }
  auto& state = stateOf(source);
  std::lock_guard lock(state.uriMutex);
  state.uri = uri;
  return true;
}

gchar* currentUri(gpointer source) {
  auto& state = stateOf(source);
  std::lock_guard lock(state.uriMutex);
  return state.uri.empty() ? nullptr : g_strdup(state.uri.c_str());
}

void reportFailure(GstBaseSrc* base, int status) {
  if (status == 404) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("The stream is not open."), (nullptr));
  } else if (status == 403) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_AUTHORIZED, ("Storage refused the stream."), (nullptr));
  } else {
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("The stream could not be read (%d).", status), (nullptr));
  }
}

// The base class asks for the size only at start, when no read has told it
// yet: give it the size now, so the demuxers can ask for the stream's length.
void learnSize(GstBaseSrc* base, std::uint64_t size) {
  stateOf(base).size = size;
  GST_OBJECT_LOCK(base);
  base->segment.duration = static_cast<gint64>(size);
  GST_OBJECT_UNLOCK(base);
  gst_element_post_message(GST_ELEMENT(base), gst_message_new_duration_changed(GST_OBJECT(base)));
}

// Fills the window from `first` on, reading ahead when the host can: a
// refused read-ahead (a damaged chunk further on) falls back to just the
// bytes needed, so only what is played fails.
GstFlowReturn fetch(GstBaseSrc* base, std::uint64_t first, std::uint64_t needed) {
  auto& state = stateOf(base);
  const std::uint64_t ahead = std::max(needed, first + kReadAhead - 1);
  std::optional<MediaChannelAnswer> answer = state.client.read(state.id, first, ahead);
  auto succeeded = [&answer] {
    return answer && (answer->head.status == 200 || answer->head.status == 206);
  };
  if (!succeeded() && answer && ahead > needed) answer = state.client.read(state.id, first, needed);
  if (state.flushing) return GST_FLOW_FLUSHING;
  // A first read past the end learns the size from the refusal: the end.
  if (answer && answer->head.status == 416 && first >= answer->head.size) {
    if (state.size != answer->head.size) learnSize(base, answer->head.size);
    return GST_FLOW_EOS;
  }
  if (!answer) {
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("The host did not answer."), (nullptr));
    return GST_FLOW_ERROR;
  }
  if (!succeeded()) {
    reportFailure(base, answer->head.status);
    return GST_FLOW_ERROR;
  }
  // An answer without bytes inside the stream would be asked for again forever.
  if (answer->body.empty() && first < answer->head.size) {
    GST_ELEMENT_ERROR(base, RESOURCE, READ, ("The host answered no bytes."), (nullptr));
    return GST_FLOW_ERROR;
  }
  if (state.size != answer->head.size) learnSize(base, answer->head.size);
  state.windowStart = first;
  state.window = std::move(answer->body);
  return GST_FLOW_OK;
}

gboolean start(GstBaseSrc* base) {
  auto& state = stateOf(base);
  {
    std::lock_guard lock(state.uriMutex);
    state.id = streamIdOf(state.uri);
  }
  state.size.reset();
  state.window.clear();
  // Nothing is read here: start runs in the state change, on the web
  // page's own thread, and a slow store would hold the page up with it.
  return TRUE;
}

gboolean stop(GstBaseSrc* base) {
  auto& state = stateOf(base);
  state.window.clear();
  state.window.shrink_to_fit();
  return TRUE;
}

gboolean getSize(GstBaseSrc* base, guint64* size) {
  const auto& known = stateOf(base).size;
  if (!known) return FALSE;
  *size = *known;
  return TRUE;
}

gboolean isSeekable(GstBaseSrc*) { return TRUE; }

GstFlowReturn create(GstBaseSrc* base, guint64 offset, guint length, GstBuffer** out) {
  auto& state = stateOf(base);
  if (!state.size) {
    // The first read, on the streaming thread, tells the size; an empty
    // stream answers no bytes.
    const GstFlowReturn first = fetch(base, offset, offset + std::max<guint>(length, 1) - 1);
    if (first != GST_FLOW_OK) return first;
  }
  if (offset >= *state.size) return GST_FLOW_EOS;
  const std::uint64_t end = std::min<std::uint64_t>(*state.size, offset + length);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, end - offset, nullptr);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  GstFlowReturn flow = GST_FLOW_OK;
  for (std::uint64_t at = offset; at < end && flow == GST_FLOW_OK;) {
    if (at < state.windowStart || at >= state.windowStart + state.window.size()) {
      flow = fetch(base, at, end - 1);
      continue;
    }
    const std::uint64_t count = std::min(end, state.windowStart + state.window.size()) - at;
    std::memcpy(map.data + (at - offset), state.window.data() + (at - state.windowStart), count);
    at += count;
  }
  gst_buffer_unmap(buffer, &map);
  if (flow != GST_FLOW_OK) {
    gst_buffer_unref(buffer);
    return flow;
  }
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = end;
  *out = buffer;
  return GST_FLOW_OK;
}

gboolean unlock(GstBaseSrc* base) {
  auto& state = stateOf(base);
  state.flushing = true;
  state.client.interrupt();
  return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
  auto& state = stateOf(base);
  state.flushing = false;
  state.client.resume();
  return TRUE;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  if (id == kPropertyLocation) {
    setUri(object, g_value_get_string(value), nullptr);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  if (id == kPropertyLocation) {
    g_value_take_string(value, currentUri(object));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void finalize(GObject* object) {
  delete reinterpret_cast<VelnaMediaSrc*>(object)->state;
  G_OBJECT_CLASS(velna_media_src_parent_class)->finalize(object);
}

GstURIType uriType(GType) { return GST_URI_SRC; }

const gchar* const* uriProtocols(GType) {
  static const gchar* const protocols[] = {kScheme.c_str(), nullptr};
  return protocols;
}

gboolean setUriFromHandler(GstURIHandler* handler, const gchar* uri, GError** error) {
  return setUri(handler, uri, error);
}

gchar* uriFromHandler(GstURIHandler* handler) { return currentUri(handler); }

void initUriHandler(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = uriType;
  handler->get_protocols = uriProtocols;
  handler->get_uri = uriFromHandler;
  handler->set_uri = setUriFromHandler;
}

}  // namespace

static void velna_media_src_class_init(VelnaMediaSrcClass* klass) {
  auto* objects = G_OBJECT_CLASS(klass);
  objects->set_property = setProperty;
  objects->get_property = getProperty;
  objects->finalize = finalize;
  g_object_class_install_property(
      objects, kPropertyLocation,
      g_param_spec_string("location", "Location", "The velna-media address to play", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  auto* elements = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(elements, "Velna media source", "Source/Network",
                                        "Reads a velna-media stream's plain bytes from the host", "Velna");
  static GstStaticPadTemplate sourcePad =
      GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
  gst_element_class_add_static_pad_template(elements, &sourcePad);

  auto* sources = GST_BASE_SRC_CLASS(klass);
  sources->start = start;
  sources->stop = stop;
  sources->get_size = getSize;
  sources->is_seekable = isSeekable;
  sources->create = create;
  sources->unlock = unlock;
  sources->unlock_stop = unlockStop;
}

static void velna_media_src_init(VelnaMediaSrc* source) {
  source->state = new SourceState;
  gst_base_src_set_format(GST_BASE_SRC(source), GST_FORMAT_BYTES);
}

namespace {

gboolean initPlugin(GstPlugin* plugin) {
  return gst_element_register(plugin, "velnamediasrc", GST_RANK_PRIMARY, velna_media_src_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, velnamedia, "Plays velna-media addresses", initPlugin,
                  VELNA_VERSION, "Proprietary", "velna", "https://velna.chat")
