/*
 * Connects the page to the host through a custom URI scheme. Each request becomes a Pending that
 * holds a reference to the WebKit request. onIpcRequest checks the method and origin, decides
 * between JSON and raw from the content type and keeps the x-velna- headers; the body is then read
 * asynchronously in chunks up to a size limit. dispatchCall sends channel pulls and closes to
 * Channels and every other command to the Dispatcher, and each answer is finished on the GTK
 * thread as an HTTP response with the CORS headers.
 */
#include "host/bridge/ipc_scheme.h"

#include <cstdint>
#include <map>
#include <string>

#include "host/app/host_context.h"
#include "host/app/scheme_response.h"
#include "host/bridge/arguments.h"
#include "host/bridge/channels.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

namespace {

// These two commands are not in the table; their own specs let decodeArguments check that id is a
// U32.
constexpr std::string_view kChannelNext = "__channel_next";
constexpr std::string_view kChannelClose = "__channel_close";
constexpr ArgSpec kChannelArgs[] = {{"id", ArgType::U32}};
constexpr CommandSpec kChannelNextSpec{kChannelNext, Payload::Json, kChannelArgs, {}, RunsOn::GtkThread};
constexpr CommandSpec kChannelCloseSpec{kChannelClose, Payload::Json, kChannelArgs, {}, RunsOn::GtkThread};

const std::string& pageOrigin() {
  static const std::string origin = std::string(kAssetScheme) + "://localhost";
  return origin;
}

struct Services {
  const Dispatcher* dispatcher;
  Channels* channels;
};

// One call in progress: the request, kept alive until answered.
struct Pending {
  WebKitURISchemeRequest* request;
  std::string command;
  bool isRaw = false;
  std::map<std::string, std::string> headers;
  std::string body;
  std::size_t limit = 0;
  Services services;

  ~Pending() { g_object_unref(request); }
};

// Exposing x-velna-channel lets page script read the kind of a channel message across origins.
SchemeHeaders corsHeaders() {
  return {{"Access-Control-Allow-Origin", pageOrigin()}, {"Access-Control-Expose-Headers", "x-velna-channel"}};
}

void finishAnswer(WebKitURISchemeRequest* request, const Answer& answer) {
  if (const auto* json = std::get_if<nlohmann::json>(&answer)) {
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
    finishWithBytes(request, 200, "application/json",
                    json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), corsHeaders());
  } else if (const auto* raw = std::get_if<RawBytes>(&answer)) {
    finishWithBytes(request, 200, "application/octet-stream", raw->bytes, corsHeaders());
  } else {
    // Every failure is a 400 carrying the plain text, so the page tells failures from answers by
    // status.
    finishWithBytes(request, 400, "text/plain; charset=utf-8", std::get<Failure>(answer).text, corsHeaders());
  }
}

void finishChannelMessage(WebKitURISchemeRequest* request, ChannelMessage message) {
  auto headers = corsHeaders();
  switch (message.kind) {
    case ChannelMessage::Kind::Json:
      headers.emplace_back("x-velna-channel", "json");
      finishWithBytes(request, 200, "application/json", std::move(message.body), headers);
      break;
    case ChannelMessage::Kind::Raw:
      headers.emplace_back("x-velna-channel", "raw");
      finishWithBytes(request, 200, "application/octet-stream", std::move(message.body), headers);
      break;
    case ChannelMessage::Kind::Closed:
      headers.emplace_back("x-velna-channel", "closed");
      // A closed channel answers with a JSON null body, and only the header marks it as closed.
      finishWithBytes(request, 200, "application/json", "null", headers);
      break;
  }
}

void channelCall(std::unique_ptr<Pending> pending) {
  const bool isNext = pending->command == kChannelNext;
  std::uint32_t id = 0;
  try {
    id = decodeArguments(isNext ? kChannelNextSpec : kChannelCloseSpec, pending->body, pending->isRaw)["id"]
             .get<std::uint32_t>();
  } catch (const BridgeError& error) {
    finishAnswer(pending->request, Failure{error.what()});
    return;
  }
  Channels& channels = *pending->services.channels;
  // A close is answered at once: with null, or with a failure when close reports no such channel.
  if (!isNext) {
    if (channels.close(id)) {
      finishAnswer(pending->request, nlohmann::json(nullptr));
    } else {
      finishAnswer(pending->request, Failure{"There is no open channel " + std::to_string(id) + "."});
    }
    return;
  }
  // pending is freed when this function returns, so the callback needs its own reference. The
  // callback can run later inside a send on another thread, which is why finishing the request is
  // posted to the GTK thread.
  WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pending->request));
  const bool accepted = channels.next(id, [request](ChannelMessage message) {
    postToGtk([request, message = std::move(message)]() mutable {
      finishChannelMessage(request, std::move(message));
      g_object_unref(request);
    });
  });
  if (!accepted) {
    finishAnswer(pending->request, Failure{"Too many channels are open."});
    // next refused the pull, so the reference taken for the callback is released here.
    g_object_unref(request);
  }
}

void dispatchCall(std::unique_ptr<Pending> pending) {
  // Channel commands are handled here and never reach the dispatcher.
  if (pending->command == kChannelNext || pending->command == kChannelClose) {
    channelCall(std::move(pending));
    return;
  }
  WebKitURISchemeRequest* request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pending->request));
  // I/O bodies reply from the I/O runtime, so the answer is posted back to the GTK thread before
  // the request is finished.
  Reply reply(pending->command, [request](Answer answer) {
    postToGtk([request, answer = std::move(answer)] {
      finishAnswer(request, answer);
      g_object_unref(request);
    });
  });
  pending->services.dispatcher->dispatch(pending->command, std::move(pending->body), pending->isRaw,
                                         std::move(pending->headers), std::move(reply));
}

// Declared first because readBody and onBodyRead call each other, one read per round.
void readBody(GInputStream* stream, std::unique_ptr<Pending> pending);

void onBodyRead(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the Pending that readBody released; returning from here destroys it and drops its
  // request reference.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (bytes == nullptr) {
    finishAnswer(pending->request, Failure{"The call's payload could not be read."});
    g_error_free(error);
    return;
  }
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // A zero-length read marks the end of the stream, so the whole body is in hand.
  if (size == 0) {
    g_bytes_unref(bytes);
    dispatchCall(std::move(pending));
    return;
  }
  // Checked before appending: with a limit of 1000 and 900 bytes held, a 200-byte chunk is refused
  // even though 100 more bytes would fit.
  if (pending->body.size() + size > pending->limit) {
    g_bytes_unref(bytes);
    finishAnswer(pending->request, Failure{"The payload of the command " + pending->command + " is too large."});
    return;
  }
  pending->body.append(chunk, size);
  g_bytes_unref(bytes);
  readBody(G_INPUT_STREAM(source), std::move(pending));
}

void readBody(GInputStream* stream, std::unique_ptr<Pending> pending) {
  // Reads at most 256 KiB per round; release hands ownership to onBodyRead through the callback
  // data.
  g_input_stream_read_bytes_async(stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, onBodyRead, pending.release());
}

void onIpcRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* services = static_cast<Services*>(data);
  auto pending = std::make_unique<Pending>();
  // The extra reference keeps the request alive after this handler returns, until the Pending is
  // destroyed.
  pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  pending->services = *services;

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finishAnswer(request, Failure{"Host commands are called with POST."});
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  pending->command = path.starts_with('/') ? path.substr(1) : path;

  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // A request with no Origin header passes; only a different origin is refused.
    if (const char* origin = soup_message_headers_get_one(headers, "Origin");
        origin != nullptr && pageOrigin() != origin) {
      finishAnswer(request, Failure{"Host commands are only for the interface."});
      return;
    }
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    // Anything other than exactly application/json, including a missing content type, is treated
    // as raw bytes.
    pending->isRaw = type == nullptr || std::string_view(type) != "application/json";
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      // Names are lowered so the dispatcher's exact header match works whatever case the page
      // used.
      gchar* lower = g_ascii_strdown(name, -1);
      if (g_str_has_prefix(lower, "x-velna-")) pending->headers[lower] = value;
      g_free(lower);
    }
  } else {
    pending->isRaw = true;
  }
  pending->limit = pending->isRaw ? kMaxRawPayload : kMaxJsonPayload;

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) {
    dispatchCall(std::move(pending));
    return;
  }
  // The stream belongs to the request, which the pending call keeps alive.
  readBody(body, std::move(pending));
  g_object_unref(body);
}

}  // namespace

void postToGtk(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // GLib runs the task on the thread that owns the default main context, immediately when the
  // caller owns it; the destroy notify deletes the box either way.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void registerIpcScheme(WebKitWebContext* context, const Dispatcher& dispatcher, Channels& channels) {
  auto* services = new Services{&dispatcher, &channels};  // lives as long as the context
  const std::string scheme(kIpcScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onIpcRequest, services,
                                         [](gpointer data) { delete static_cast<Services*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets the page's requests reach it from its own
  // origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velna::host
