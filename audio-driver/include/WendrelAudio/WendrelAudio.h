#pragma once
// The virtual microphone driver's exports: the factory, the one driver state
// record and the helpers the audio server, its tests and benchmarks reach by name.
#include <pthread.h>

#include "WendrelAudio/AudioServerPlugIn.h"

#define WENDREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace wendrel {

inline constexpr AudioObjectID kMicPlugIn = 1, kMicDevice = 2, kMicStream = 3, kFeedDevice = 4, kFeedStream = 5;
inline constexpr uint32_t kMicRingFrames = 65536;
inline constexpr UInt32 kMicZeroTimeStampPeriod = 16384;
inline constexpr Float64 kMicSampleRate = 48000.0;

struct MicDeviceState {
  UInt64 ioStartHostTime;
  int64_t ioStartFrame;
  UInt32 ioClients;
  uint8_t streamActive;
};

struct MicDriverState {
  pthread_mutex_t lock;  // all zeros is an unlocked mutex
  AudioServerPlugInHostRef host;
  UInt64 anchorHostTime;
  Float64 hostTicksPerFrame;
  MicDeviceState devices[2];  // microphone, feed
  float samples[kMicRingFrames];
  int64_t writeEnd;
  bool hasData;
};

}  // namespace wendrel

WENDREL_EXPORT void* WendrelAudio_Create(wendrel::CFAllocatorRef allocator, wendrel::CFUUIDBytes requestedTypeUUID);
WENDREL_EXPORT wendrel::MicDriverState gMicDriver;
// Host time in nanoseconds of the monotonic clock; tests may point it elsewhere.
WENDREL_EXPORT wendrel::UInt64 (*gMicHostTime)(void);

WENDREL_EXPORT wendrel::MicDeviceState* MicDeviceFor(wendrel::AudioObjectID objectID);
WENDREL_EXPORT bool MicIsPublished(void);
WENDREL_EXPORT wendrel::AudioStreamBasicDescription* MicStreamFormat(wendrel::AudioStreamBasicDescription* out);
WENDREL_EXPORT bool MicAcceptsFormat(const wendrel::AudioStreamBasicDescription* format);
WENDREL_EXPORT wendrel::OSStatus MicDescribe(wendrel::AudioObjectID objectID,
                                             const wendrel::AudioObjectPropertyAddress* address,
                                             wendrel::UInt32 qualifierSize, const void* qualifier, bool copyData,
                                             wendrel::UInt32 capacity, wendrel::UInt32* outSize, void* outData);
WENDREL_EXPORT bool MicIsSettable(wendrel::AudioObjectID objectID, const wendrel::AudioObjectPropertyAddress* address);
WENDREL_EXPORT wendrel::OSStatus MicAssign(wendrel::AudioObjectID objectID,
                                           const wendrel::AudioObjectPropertyAddress* address, wendrel::UInt32 size,
                                           const void* data);
// The ring rules on a record's ring fields, without taking its lock.
WENDREL_EXPORT void MicRingWrite(wendrel::MicDriverState* state, int64_t startFrame, const float* samples,
                                 wendrel::UInt32 frameCount);
WENDREL_EXPORT void MicRingRead(const wendrel::MicDriverState* state, int64_t startFrame, float* outSamples,
                                wendrel::UInt32 frameCount);
