// libavcodec's H.264 decoder opened as the kit's own decoder opens it (one
// thread, low delay), for benchmarks that measure the kit's video path
// against the library called directly.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

struct BareH264 {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();

  BareH264() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
  }
  ~BareH264() {
    packet->data = nullptr;
    packet->size = 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  BareH264(const BareH264&) = delete;
  BareH264& operator=(const BareH264&) = delete;
};
