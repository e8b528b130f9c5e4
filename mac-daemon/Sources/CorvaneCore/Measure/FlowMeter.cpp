#include "CorvaneCore/Measure/FlowMeter.h"

#include <algorithm>

namespace corvane {

void FlowMeter::noteSent(int64_t bytes, bool keyframe) {
  sent += 1;
  videoBytes += bytes;
  if (keyframe) {
    keyframes += 1;
    keyframeMaxBytes = std::max(keyframeMaxBytes, bytes);
  }
}

void FlowMeter::merging(const FlowMeter& o) {
  captured += o.captured;
  encoded += o.encoded;
  held += o.held;
  dropped += o.dropped;
  gateHeld += o.gateHeld;
  sent += o.sent;
  keyframes += o.keyframes;
  keyframeMaxBytes = std::max(keyframeMaxBytes, o.keyframeMaxBytes);
  videoBytes += o.videoBytes;
  audioBytes += o.audioBytes;
}

std::string FlowMeter::line(int64_t tab, int64_t width, int64_t height, int64_t fps, const Link& link) const {
  using std::to_string;
  std::string out = "fluxo: aba " + to_string(tab) + " · " + to_string(width) + "x" + to_string(height) + "@" +
                    to_string(fps);
  out += " · fator " + to_string(link.factorPercent) + " %";
  if (link.capKbps) out += " · teto " + to_string(*link.capKbps) + " kbps";
  if (link.resolutionPercent) out += " · res " + to_string(*link.resolutionPercent) + " %";
  out += " · rtt " + to_string(link.rttMs) + "/base " + to_string(link.baselineMs) + " ms (" + link.reason + ")";
  out += " · em voo " + to_string(link.inFlight);
  out += " · sem-ack " + to_string(link.unacked);
  if (link.unackedBytes) out += " · " + to_string(*link.unackedBytes / 1024) + " kB";
  out += " (mais velho " + to_string(link.oldestUnackedMs) + " ms)";
  out += " · cap " + to_string(captured) + " enc " + to_string(encoded) + " env " + to_string(sent) + " ret " +
         to_string(held);
  if (dropped != 0) out += " desc " + to_string(dropped);
  if (link.gateReferenceMs)
    out += " · portão idade " + to_string(*link.gateReferenceMs) + " ms (retidos " + to_string(gateHeld) + ")";
  out += " · ";
  out += keyframes == 0 ? std::string("idr 0")
                        : "idr " + to_string(keyframes) + " (max " + to_string(keyframeMaxBytes / 1024) + " kB)";
  out += " · vídeo " + to_string(videoBytes / 1024) + " kB/s · áudio " + to_string(audioBytes / 1024) + " kB/s";
  return out;
}

}  // namespace corvane
