/*
 * Turns on media capture for one web view and answers its user-media permission requests.
 * `allowMicrophone` sets the capture settings and connects `onPermissionRequest`, which turns each
 * capture request into a `CaptureRequest` and allows or denies it by `allowsCapture`.
 */
#include "host/app/microphone.h"

#include "host/app/capture_policy.h"

namespace velna::host {

namespace {

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // Other kinds (notifications, device lists, ...) keep their own handlers,
  // and WebKit refuses whatever nobody handles.
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  // A view with no address yet, such as one before its first load, gives the policy an empty page
  // address.
  const char* page = webkit_web_view_get_uri(view);
  const CaptureRequest asked{.pageUri = page != nullptr ? page : "",
                             .audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                             .video = webkit_user_media_permission_is_for_video_device(media) != FALSE,
                             .display = webkit_user_media_permission_is_for_display_device(media) != FALSE};
  if (allowsCapture(asked)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE marks a capture request as answered, so no later handler and no WebKit default answers it
  // again.
  return TRUE;
}

}  // namespace

void allowMicrophone(WebKitWebView* view, bool mockDevices) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mock_capture_devices(settings, mockDevices ? TRUE : FALSE);
  // The handler keeps no state, so no user data is passed.
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
}

}  // namespace velna::host
