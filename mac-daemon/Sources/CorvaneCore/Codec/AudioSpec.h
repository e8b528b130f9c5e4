#pragma once
// Fixed formats of the audio that flows to viewers and of the microphone audio
// that flows back: 16-bit signed little-endian PCM.
namespace corvane {

// The Mac's sound, interleaved, in `audio` frames.
struct AudioSpec {
  static constexpr int sampleRate = 48000;
  static constexpr int channels = 2;
};

// A device's microphone, in `mic` frames.
struct MicSpec {
  static constexpr int sampleRate = 48000;
  static constexpr int channels = 1;
};

}  // namespace corvane
