// Serves media streams under velna-media://localhost/<id> for the page's
// media elements. Each request is answered on the runtime given for media
// (never the commands' one), so fetching and decrypting hold up neither the
// GTK thread nor other commands.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "host/io/media_channel.h"

namespace velna::host {

class IoRuntime;
struct MediaStreams;

// Both objects must outlive the web context.
void registerMediaScheme(WebKitWebContext* context, MediaStreams& streams, IoRuntime& media);

// <video> plays these addresses through GStreamer in the web process, which
// reads them over the media channel. The channel's address goes into the
// environment the web process inherits, so this runs first thing, before
// any thread starts. Nothing when no address could be made.
std::optional<MediaChannelAddress> prepareMediaPlayback();

// Listens on the prepared channel before the web process starts; nothing
// (and media elements report an error) when it cannot listen.
std::unique_ptr<MediaChannel> startMediaChannel(const MediaChannelAddress& address, MediaStreams& streams,
                                                IoRuntime& media);

}  // namespace velna::host
