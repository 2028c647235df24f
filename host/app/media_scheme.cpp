/*
 * Serves the media scheme to WebKit and sets up the channel used for media playback. A scheme
 * request is read on the GTK thread, answered on the media I/O runtime by answerMediaRequest, and
 * finished back on the GTK thread through postToGtk, with the request referenced across both hops.
 * prepareMediaPlayback and startMediaChannel report failure by returning an empty result instead
 * of throwing.
 */
#include "host/app/media_scheme.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/app/host_context.h"
#include "host/app/scheme_response.h"
#include "host/bridge/ipc_scheme.h"
#include "host/io/io_runtime.h"
#include "host/io/media_serving.h"

namespace velna::host {

namespace {

// These are pointers, not copies, so the streams and the runtime must outlive the web context that
// holds this struct.
struct Services {
  MediaStreams* streams;
  IoRuntime* media;
};

void onMediaRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto& services = *static_cast<Services*>(data);
  // The path is copied into a std::string because it is used later, on the media runtime.
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Only the Range header is forwarded; without it, range stays empty.
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;
  }
  // The extra reference keeps the request alive until the task on the GTK thread has finished it.
  auto* held = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  services.media->post([held, streams = services.streams, path = std::move(path), range = std::move(range)] {
    MediaAnswer answer = answerMediaRequest(*streams, mediaHttpClient(), path, range);
    // The page reads opened documents with fetch(); its origin is the asset
    // scheme's, so the answers let that origin (and no other) read them.
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAssetScheme) + "://localhost");
    answer.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range");
    // The finished answer is handed back to the GTK thread, and the extra reference is released
    // only after the request is completed.
    postToGtk([held, answer = std::move(answer)]() mutable {
      finishWithBytes(held, answer.status, answer.contentType, std::move(answer.body), answer.headers);
      g_object_unref(held);
    });
  });
}

}  // namespace

std::optional<MediaChannelAddress> prepareMediaPlayback() {
  std::error_code error;
  // Finds the program's real location through /proc. Its folder's gstreamer-1.0 subfolder is
  // exported with the channel below.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  auto address = newMediaChannelAddress(g_get_user_runtime_dir());
  // The address is made before the check, so a failed link read and a failed address both return
  // nullopt.
  if (error || !address) return std::nullopt;
  exportMediaChannel(*address, program.parent_path() / "gstreamer-1.0");
  return address;
}

std::unique_ptr<MediaChannel> startMediaChannel(const MediaChannelAddress& address, MediaStreams& streams,
                                                IoRuntime& media) {
  // Only std::runtime_error is caught. The failure is printed and null is returned, so the program
  // runs on without video.
  try {
    return std::make_unique<MediaChannel>(address, streams, mediaHttpClient(),
                                          [&media](std::function<void()> task) { media.post(std::move(task)); });
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "Velna: videos will not play: %s\n", error.what());
    return nullptr;
  }
}

void registerMediaScheme(WebKitWebContext* context, MediaStreams& streams, IoRuntime& media) {
  // Freed by the destroy notifier that the context calls when it drops the scheme handler.
  auto* services = new Services{&streams, &media};  // lives as long as the context
  const std::string scheme(kMediaScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onMediaRequest, services,
                                         [](gpointer data) { delete static_cast<Services*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  // The scheme is marked secure and CORS-enabled so the asset-scheme page can fetch from it, which
  // pairs with the Allow-Origin header added to each answer.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velna::host
