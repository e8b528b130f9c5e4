#pragma once
// The Mac's audio hardware layer as the virtual microphone's host side uses
// it: devices by their unique id and back, the default input device, whether
// a device is running somewhere (some app records from it) with a listener
// for its changes, a listener for the device list, and an output callback on
// a device that the device's own clock pulls once started. Statuses are the
// audio system's four-character codes, 0 for success.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

using AudioObjectID = uint32_t;
using AudioStatus = int32_t;

namespace AudioStatuses {
inline constexpr AudioStatus ok = 0;
inline constexpr AudioStatus unspecified = 0x77686174;      // 'what'
inline constexpr AudioStatus badObject = 0x216F626A;        // '!obj'
inline constexpr AudioStatus unknownProperty = 0x77686F3F;  // 'who?'
inline constexpr AudioStatus illegalOperation = 0x6E6F7065; // 'nope'
}  // namespace AudioStatuses

// The object id of the audio system itself; 0 is the unknown object.
inline constexpr AudioObjectID audioSystemObject = 1;
inline constexpr AudioObjectID audioUnknownObject = 0;

template <class T>
struct AudioReply {
  AudioStatus status = AudioStatuses::ok;
  T value{};
  bool ok() const { return status == AudioStatuses::ok; }
};

// One buffer of an output buffer list: 32-bit float samples, `byteSize` bytes.
struct AudioOutputBuffer {
  float* data = nullptr;
  uint32_t byteSize = 0;
};
// Runs on the device's own clock thread: fill every buffer, allocate nothing.
using AudioOutputProc = std::function<void(std::span<AudioOutputBuffer> buffers)>;
// Where a listener is called: a function that runs the job on the listener's queue.
using AudioListenerQueue = std::function<void(std::function<void()>)>;
using AudioListenerID = uint64_t;
using AudioIOProcID = uint64_t;

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;

  // The system object's UID-to-device translation; the unknown object when no device has the UID.
  virtual AudioReply<AudioObjectID> deviceForUID(const std::string& uid) = 0;
  virtual AudioReply<std::string> deviceUID(AudioObjectID device) = 0;
  virtual AudioReply<AudioObjectID> defaultInputDevice() = 0;
  virtual AudioStatus setDefaultInputDevice(AudioObjectID device) = 0;

  // Non-zero while any app records from (or plays to) the device.
  virtual AudioReply<uint32_t> isRunningSomewhere(AudioObjectID device) = 0;
  // `changed` runs on `queue` at every change of that property.
  virtual AudioReply<AudioListenerID> listenRunningSomewhere(AudioObjectID device, AudioListenerQueue queue,
                                                             std::function<void()> changed) = 0;
  // `changed` runs on `queue` whenever devices come or go.
  virtual AudioReply<AudioListenerID> listenDeviceList(AudioListenerQueue queue, std::function<void()> changed) = 0;
  // Removes a listener of either kind (the device list's on the system object).
  virtual AudioStatus removeListener(AudioObjectID object, AudioListenerID listener) = 0;

  virtual AudioReply<AudioIOProcID> createIOProc(AudioObjectID device, AudioOutputProc proc) = 0;
  virtual AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) = 0;
  virtual AudioStatus startIO(AudioObjectID device, AudioIOProcID proc) = 0;
  virtual AudioStatus stopIO(AudioObjectID device, AudioIOProcID proc) = 0;
};

}  // namespace platform
