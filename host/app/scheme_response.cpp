/*
 * Finishes a custom-scheme request from an in-memory body. The body is moved to the heap and
 * wrapped in GBytes and a memory stream. Then the status, content type and extra headers are set
 * before the request is finished. `finishWithText` is the plain-text shortcut with no extra
 * headers.
 */
#include "host/app/scheme_response.h"

namespace velna::host {

void finishWithBytes(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                     const SchemeHeaders& headers) {
  // The size is read here because the next line moves the contents out of `body`.
  const auto size = static_cast<gint64>(body.size());
  // The heap string lives exactly as long as the GBytes, whose free function deletes it, so the
  // body is not copied again.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* soupHeaders = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type must also be in the header map: setting headers replaces it.
  soup_message_headers_append(soupHeaders, "Content-Type", mime.c_str());
  for (const auto& [name, value] : headers) soup_message_headers_append(soupHeaders, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soupHeaders);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These calls drop only this function's own references.
  g_object_unref(response);
  g_object_unref(stream);
}

void finishWithText(WebKitURISchemeRequest* request, int status, const std::string& text) {
  // The text is copied into the by-value body parameter.
  finishWithBytes(request, status, "text/plain; charset=utf-8", text);
}

}  // namespace velna::host
