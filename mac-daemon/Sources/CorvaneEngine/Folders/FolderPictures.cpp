#include "CorvaneEngine/Folders/FolderPictures.h"

#include "CorvaneCore/Pictures/PictureOrientation.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavformat/avformat.h>
#include <libavformat/version_major.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}
#include <libheif/heif.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Desk/StillHeic.h"
#include "platform/UniformTypes.h"
#include "platform/Workspace.h"

namespace corvane::FolderPictures {

namespace {

// Every folder icon of the process, by appearance and key; it only grows.
Box<std::map<std::string, std::string>>& iconCache() {
  static Box<std::map<std::string, std::string>> cache;
  return cache;
}
// Icons are drawn one at a time, in the order they were asked for. A drawing
// waits for its turn without holding its thread; when one ends, the next in
// line resumes on its own executor.
struct IconLine {
  bool busy = false;
  std::deque<std::function<void()>> waiting;
};
Box<IconLine>& iconLine() {
  static Box<IconLine> line;
  return line;
}

}  // namespace

boost::asio::awaitable<void> iconTurn() {
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [](auto handler) {
        // A turn given to a drawing whose context goes before it resumes is passed on.
        struct Held {
          explicit Held(decltype(handler) h) : waiter(std::move(h)) {}
          Held(const Held&) = delete;
          Held& operator=(const Held&) = delete;
          decltype(handler) waiter;
          bool given = false;
          bool taken = false;
          ~Held() {
            if (given && !taken) iconTurnDone();
          }
        };
        auto held = std::make_shared<Held>(std::move(handler));
        std::function<void()> resume = [held] {
          held->given = true;
          auto executor = boost::asio::get_associated_executor(held->waiter);
          boost::asio::post(executor, [held] {
            held->taken = true;
            std::move(held->waiter)();
          });
        };
        const bool now = iconLine().with([&](IconLine& line) {
          if (line.busy) {
            line.waiting.push_back(resume);
            return false;
          }
          line.busy = true;
          return true;
        });
        if (now) resume();
      },
      boost::asio::use_awaitable);
}

void iconTurnDone() {
  auto next = iconLine().with([](IconLine& line) -> std::function<void()> {
    if (line.waiting.empty()) {
      line.busy = false;
      return {};
    }
    auto first = std::move(line.waiting.front());
    line.waiting.pop_front();
    return first;
  });
  if (next) next();
}

namespace {

platform::TypeIconRequest iconRequest(const FolderIconSource& source) {
  using Kind = platform::TypeIconRequest::Kind;
  platform::TypeIconRequest r;
  const auto& key = source.key;
  if (key == "folder" || key.starts_with("folder:")) {
    r.kind = Kind::folder;
  } else if (key.starts_with("volume:")) {
    r.kind = Kind::volume;
    r.name = key.substr(7);
  } else if (key.starts_with("app:")) {
    r.kind = Kind::application;
    r.name = key.substr(4);
  } else {
    r.kind = Kind::document;
    const auto* type = platform::UniformTypes::withIdentifier(source.type);
    if (!type) type = platform::UniformTypes::withIdentifier(FolderEntry::fallbackType);
    if (type && !type->extensions.empty()) r.extension = std::string(type->extensions.front());
  }
  return r;
}

// Whether a picture of this size may be decoded: files come from anywhere on
// the Mac (a Desktop, a download), and a forged size would make the decoder
// allocate gigabytes before the first pixel.
bool decodable(int64_t width, int64_t height, int64_t pixels = maxDecodedPixels) {
  return width > 0 && height > 0 && width <= maxDecodedSide && height <= maxDecodedSide &&
         width * height <= std::min(pixels, maxDecodedPixels);
}

// A picture file opened for decoding: only a regular file (a FIFO named "x.png" would hold the
// decoder forever, a link to /dev/zero feed it without end), held open while the decoders read
// it through their own opens of the same descriptor.
struct PictureFile {
  int fd = -1;
  int64_t bytes = 0;
  explicit PictureFile(const std::filesystem::path& file) : fd(Files::openRegular(file)) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) bytes = st.st_size;
  }
  ~PictureFile() {
    if (fd >= 0) ::close(fd);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  explicit operator bool() const { return fd >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  // The most pixels its bytes can stand for.
  int64_t pixelsHeld() const { return std::min(maxDecodedPixels, bytes * maxPixelsPerByte); }
  bool isPng() const {
    unsigned char head[8] = {};
    return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && png_sig_cmp(head, 0, sizeof head) == 0;
  }
};

// RGB24 frames of a picture or video file, the first one fitted into side × side.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  int sourceWidth = 0;   // the decoded image's own size
  int sourceHeight = 0;
  int orientation = 1;   // the EXIF orientation the file asks for
};

std::pair<int, int> fitted(int w, int h, int side) {
  if (w <= side && h <= side) return {w, h};
  const double scale = std::min(double(side) / w, double(side) / h);
  return {std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale)))};
}

std::optional<RgbPicture> scaled(const AVFrame* frame, int side) {
  const auto [w, h] = fitted(frame->width, frame->height, side);
  SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                   AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
  if (!sws) return std::nullopt;
  RgbPicture out;
  out.width = w;
  out.height = h;
  // The converters write whole blocks of pixels: a row's worth of slack keeps
  // the last row's overrun inside the buffer.
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
  out.rgb.resize(bytes + static_cast<std::size_t>(w) * 3 + 256);
  uint8_t* dst[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
  int stride[4] = {w * 3, 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
  sws_freeContext(sws);
  if (rows <= 0) return std::nullopt;
  out.rgb.resize(bytes);
  out.sourceWidth = frame->width;
  out.sourceHeight = frame->height;
  // The JPEG decoder hands the EXIF tags on as frame metadata.
  if (const auto* tag = av_dict_get(frame->metadata, "Orientation", nullptr, 0)) {
    const int value = std::atoi(tag->value);
    if (value >= 1 && value <= 8) out.orientation = value;
  }
  return out;
}

// The file decoders (libavformat and libavcodec), loaded when the first video
// or picture file is decoded: with their own libraries they are some sixty
// shared objects, mapped into the host for nothing when no folder ever shows
// such a file. Loaded once, kept for the life of the process; nothing when
// the libraries are missing.
struct FileDecoders {
  decltype(&avformat_open_input) openInput = nullptr;
  decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
  decltype(&av_find_best_stream) findBestStream = nullptr;
  decltype(&av_read_frame) readFrame = nullptr;
  decltype(&avformat_close_input) closeInput = nullptr;
  decltype(&avcodec_alloc_context3) allocContext = nullptr;
  decltype(&avcodec_parameters_to_context) parametersToContext = nullptr;
  decltype(&avcodec_open2) open = nullptr;
  decltype(&avcodec_send_packet) sendPacket = nullptr;
  decltype(&avcodec_receive_frame) receiveFrame = nullptr;
  decltype(&avcodec_free_context) freeContext = nullptr;
  decltype(&av_packet_alloc) packetAlloc = nullptr;
  decltype(&av_packet_unref) packetUnref = nullptr;
  decltype(&av_packet_free) packetFree = nullptr;

  static const FileDecoders* loaded() {
    static const std::optional<FileDecoders> decoders = load();
    return decoders ? &*decoders : nullptr;
  }

 private:
  static std::optional<FileDecoders> load() {
    // The sonames of the versions these headers describe.
    void* format = ::dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    void* codec = ::dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (!format || !codec) return std::nullopt;
    FileDecoders d;
    bool complete = true;
    auto bind = [&complete](void* library, auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(library, name));
      complete = complete && fn != nullptr;
    };
    bind(format, d.openInput, "avformat_open_input");
    bind(format, d.findStreamInfo, "avformat_find_stream_info");
    bind(format, d.findBestStream, "av_find_best_stream");
    bind(format, d.readFrame, "av_read_frame");
    bind(format, d.closeInput, "avformat_close_input");
    bind(codec, d.allocContext, "avcodec_alloc_context3");
    bind(codec, d.parametersToContext, "avcodec_parameters_to_context");
    bind(codec, d.open, "avcodec_open2");
    bind(codec, d.sendPacket, "avcodec_send_packet");
    bind(codec, d.receiveFrame, "avcodec_receive_frame");
    bind(codec, d.freeContext, "avcodec_free_context");
    bind(codec, d.packetAlloc, "av_packet_alloc");
    bind(codec, d.packetUnref, "av_packet_unref");
    bind(codec, d.packetFree, "av_packet_free");
    if (!complete) return std::nullopt;
    return d;
  }
};

// The orientation a JPEG, PNG or TIFF file records (its EXIF block, its "eXIf" chunk, its
// orientation tag); nothing for other bytes.
std::optional<int> recordedOrientation(std::span<const uint8_t> bytes) {
  auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  if (starts("\xFF\xD8\xFF")) return PictureOrientation::jpegOrientation(bytes);
  if (starts("\x89PNG")) return PictureOrientation::pngOrientation(bytes);
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
    return PictureOrientation::tiffOrientation(bytes);
  return std::nullopt;
}

std::optional<RgbPicture> decodeWithLibav(const PictureFile& file, int side) {
  const FileDecoders* av = FileDecoders::loaded();
  if (!av) return std::nullopt;
  AVFormatContext* format = nullptr;
  if (av->openInput(&format, file.path().c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<RgbPicture> out;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av->packetAlloc();
  AVFrame* frame = av_frame_alloc();
  do {
    // Decoders refuse frames past the cap before allocating them, the probing ones included; the
    // cap is what the file's bytes can hold, so a header's claim alone allocates nothing.
    const int64_t held = file.pixelsHeld();
    const auto cap = std::to_string(held);
    std::vector<AVDictionary*> probing(format->nb_streams, nullptr);
    for (auto& d : probing) av_dict_set(&d, "max_pixels", cap.c_str(), 0);
    const int found = av->findStreamInfo(format, probing.empty() ? nullptr : probing.data());
    for (auto& d : probing) av_dict_free(&d);
    if (found < 0) break;
    const AVCodec* decoder = nullptr;
    const int stream = av->findBestStream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) break;
    // The file's own size claim is checked before a decoder allocates for it.
    const auto* par = format->streams[stream]->codecpar;
    if (!decodable(par->width, par->height, held)) break;
    codec = av->allocContext(decoder);
    if (!codec || av->parametersToContext(codec, format->streams[stream]->codecpar) < 0) break;
    codec->max_pixels = held;
    if (av->open(codec, decoder, nullptr) < 0) break;
    // Read until the first picture comes out; bounded, so a broken file cannot spin.
    bool got = false;
    // A picture file's demuxer hands the whole file over as the first packet, so the
    // orientation it records (the PNG and TIFF decoders do not pass it on) is read there.
    std::optional<int> recorded;
    bool first = true;
    for (int reads = 0; !got && reads < 512; ++reads) {
      const int r = av->readFrame(format, packet);
      if (r < 0) {
        av->sendPacket(codec, nullptr);
      } else if (packet->stream_index != stream) {
        av->packetUnref(packet);
        continue;
      } else {
        if (std::exchange(first, false) && packet->data)
          recorded = recordedOrientation(std::span<const uint8_t>(packet->data, std::size_t(packet->size)));
        av->sendPacket(codec, packet);
        av->packetUnref(packet);
      }
      got = av->receiveFrame(codec, frame) == 0;
      if (r < 0) break;
    }
    if (got && frame->width > 0 && frame->height > 0) out = scaled(frame, side);
    if (out && recorded && *recorded >= 1 && *recorded <= 8) out->orientation = *recorded;
  } while (false);
  av_frame_free(&frame);
  av->packetFree(&packet);
  av->freeContext(&codec);
  av->closeInput(&format);
  return out;
}

std::optional<RgbPicture> decodeHeif(const PictureFile& file, int side) {
  heif_context* ctx = heif_context_alloc();
  std::optional<RgbPicture> out;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  do {
    if (heif_context_read_from_file(ctx, file.path().c_str(), nullptr).code != heif_error_Ok) break;
    if (heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok) break;
    if (!decodable(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle), file.pixelsHeld()))
      break;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok)
      break;
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image, heif_channel_interleaved);
    const int h = heif_image_get_height(image, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) break;
    AVFrame* frame = av_frame_alloc();
    frame->width = w;
    frame->height = h;
    frame->format = AV_PIX_FMT_RGB24;
    frame->data[0] = const_cast<uint8_t*>(plane);
    frame->linesize[0] = stride;
    out = scaled(frame, side);
    av_frame_free(&frame);
  } while (false);
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(ctx);
  return out;
}

// A PNG read a row at a time and scaled down as the rows come, so it holds one row and the
// fitted picture whatever its header claims, and a file whose data ends early fails where it
// ends. Interlaced files (their rows come in seven passes over the whole picture) are left to
// the general decoder: `interlaced` tells.
struct PngRows {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* stream = nullptr;
  std::vector<uint8_t> row;
  std::vector<uint32_t> column;  // the fitted column of each source column
  std::vector<uint64_t> sums;    // per fitted column and channel, over the rows of one fitted row
  std::vector<uint32_t> counts;
  RgbPicture out;
  ~PngRows() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (stream) std::fclose(stream);
  }
};

std::optional<RgbPicture> decodePngRows(const PictureFile& file, int side, bool& interlaced) {
  interlaced = false;
  // Every object the error jump leaves is made before it: libpng's errors jump back to setjmp.
  auto state = std::make_unique<PngRows>();
  PngRows* const s = state.get();
  const int copy = ::dup(file.fd);
  if (copy < 0) return std::nullopt;
  s->stream = ::fdopen(copy, "rb");
  if (!s->stream) {
    ::close(copy);
    return std::nullopt;
  }
  std::rewind(s->stream);
  s->png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  if (!s->png) return std::nullopt;
  s->info = png_create_info_struct(s->png);
  if (!s->info) return std::nullopt;
  if (setjmp(png_jmpbuf(s->png))) return std::nullopt;
  png_init_io(s->png, s->stream);
  png_set_user_limits(s->png, png_uint_32(maxDecodedSide), png_uint_32(maxDecodedSide));
  png_read_info(s->png, s->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(s->png, s->info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
  if (!decodable(w, h)) return std::nullopt;
  if (interlace != PNG_INTERLACE_NONE) {
    interlaced = true;
    return std::nullopt;
  }
  png_bytep exif = nullptr;
  png_uint_32 exifBytes = 0;
  if (png_get_eXIf_1(s->png, s->info, &exifBytes, &exif) != 0 && exif && exifBytes > 0)
    if (auto o = PictureOrientation::tiffOrientation(std::span<const uint8_t>(exif, exifBytes)); o && *o >= 1 && *o <= 8)
      s->out.orientation = *o;
  // Whatever the colour type and depth, rows come out as 8-bit RGB (transparency dropped, as
  // the general decoder's conversion drops it).
  png_set_expand(s->png);
  png_set_strip_16(s->png);
  png_set_strip_alpha(s->png);
  png_set_gray_to_rgb(s->png);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != std::size_t(w) * 3) return std::nullopt;
  const auto [ow, oh] = fitted(int(w), int(h), side);
  s->row.resize(std::size_t(w) * 3);
  s->column.resize(w);
  for (png_uint_32 x = 0; x < w; ++x) s->column[x] = uint32_t(uint64_t(x) * uint64_t(ow) / w);
  s->sums.assign(std::size_t(ow) * 3, 0);
  s->counts.assign(std::size_t(ow), 0);
  s->out.rgb.resize(std::size_t(ow) * std::size_t(oh) * 3);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(s->png, s->row.data(), nullptr);
    for (png_uint_32 x = 0; x < w; ++x) {
      const uint32_t c = s->column[x];
      s->sums[3 * c] += s->row[3 * x];
      s->sums[3 * c + 1] += s->row[3 * x + 1];
      s->sums[3 * c + 2] += s->row[3 * x + 2];
      ++s->counts[c];
    }
    const auto fittedRow = uint64_t(y) * uint64_t(oh) / h;
    if (y + 1 < h && uint64_t(y + 1) * uint64_t(oh) / h == fittedRow) continue;
    uint8_t* to = s->out.rgb.data() + fittedRow * std::size_t(ow) * 3;
    for (int c = 0; c < ow; ++c) {
      const uint64_t n = std::max<uint64_t>(1, s->counts[std::size_t(c)]);
      for (int k = 0; k < 3; ++k) to[3 * c + k] = uint8_t((s->sums[3 * std::size_t(c) + k] + n / 2) / n);
    }
    std::fill(s->sums.begin(), s->sums.end(), 0);
    std::fill(s->counts.begin(), s->counts.end(), 0);
  }
  s->out.width = ow;
  s->out.height = oh;
  s->out.sourceWidth = int(w);
  s->out.sourceHeight = int(h);
  return std::move(s->out);
}

std::optional<std::string> encodeHeic(const RgbPicture& picture) {
  if (picture.width < 1 || picture.height < 1 ||
      picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3)
    return std::nullopt;
  return still_heic::encode(picture.rgb.data(), picture.width, picture.height, 3, heicQuality);
}

}  // namespace

std::optional<std::string> png(const platform::PixelBuffer& picture) {
  if (picture.width <= 0 || picture.height <= 0 || picture.planar) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.bytes.data(), picture.bytesPerRow, nullptr))
    return std::nullopt;
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.bytes.data(), picture.bytesPerRow, nullptr))
    return std::nullopt;
  bytes.resize(size);
  return bytes;
}

bool hasPicture(const std::filesystem::path& file) {
  const std::string name = file.filename().native();  // the extension is a view into it
  const auto ext = platform::UniformTypes::pathExtension(name);
  const auto* type = ext.empty() ? nullptr : platform::UniformTypes::withExtension(ext);
  return type && (platform::UniformTypes::conforms(type->identifier, "public.image") ||
                  platform::UniformTypes::conforms(type->identifier, "public.movie"));
}

namespace {

// The file's first picture fitted into side x side, with the orientation it records (HEIF
// pictures come upright from their decoder).
std::optional<RgbPicture> pictureDecoded(const std::filesystem::path& file, int side) {
  const std::string name = file.filename().native();  // the extension is a view into it
  const auto ext = platform::UniformTypes::pathExtension(name);
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const PictureFile opened(file);
  if (!opened) return std::nullopt;
  if (lower == "heic" || lower == "heif") return decodeHeif(opened, side);
  if (opened.isPng()) {
    bool interlaced = false;
    auto rows = decodePngRows(opened, side, interlaced);
    if (rows || !interlaced) return rows;
  }
  return decodeWithLibav(opened, side);
}

// The picture turned upright, as its recorded orientation asks.
RgbPicture standing(RgbPicture picture) {
  if (picture.orientation == 1) return picture;
  auto turned = PictureOrientation::oriented({picture.width, picture.height, 3, std::move(picture.rgb)}, picture.orientation);
  picture.width = turned.width;
  picture.height = turned.height;
  picture.rgb = std::move(turned.data);
  picture.orientation = 1;
  return picture;
}

}  // namespace

std::optional<std::string> heicThumbnail(const std::filesystem::path& file, int side) {
  if (side <= 0 || !hasPicture(file)) return std::nullopt;
  auto picture = pictureDecoded(file, side);
  if (!picture) return std::nullopt;
  return encodeHeic(standing(std::move(*picture)));
}

Still oriented(const Still& still, int orientation) {
  auto turned = PictureOrientation::oriented({still.width, still.height, 3, still.rgb}, orientation);
  return Still{turned.width, turned.height, std::move(turned.data), still.pixelWidth, still.pixelHeight};
}

std::optional<Still> still(const std::filesystem::path& file, int side) {
  if (side <= 0) return std::nullopt;
  auto picture = pictureDecoded(file, side);
  if (!picture) return std::nullopt;
  auto upright = standing(std::move(*picture));
  return Still{upright.width, upright.height, std::move(upright.rgb), upright.sourceWidth, upright.sourceHeight};
}

FolderReader::RenderIcon systemIcon(std::shared_ptr<platform::Workspace> workspace) {
  return [workspace](FolderIconSource source) -> boost::asio::awaitable<std::optional<std::string>> {
    if (!workspace) co_return std::nullopt;
    const std::string key = std::string(workspace->isDarkAppearance() ? "dark" : "light") + " " + source.key;
    auto cached = iconCache().with([&](auto& cache) -> std::optional<std::string> {
      auto it = cache.find(key);
      if (it == cache.end()) return std::nullopt;
      return it->second;
    });
    if (cached) co_return cached;
    std::optional<std::string> text;
    co_await iconTurn();
    struct Done {
      ~Done() { iconTurnDone(); }
    } done;
    const int side = std::max(1, static_cast<int>(std::lround(source.side)));
    if (auto drawn = workspace->typeIcon(iconRequest(source), side))
      if (auto bytes = png(*drawn)) text = Base64::encode(std::string_view(*bytes));
    if (text) iconCache().with([&](auto& cache) { cache[key] = *text; });
    co_return text;
  };
}

FolderReader::Thumbnailer quickLook() {
  return [](std::filesystem::path file, double side,
            Deadline::Runner runBlocking) -> boost::asio::awaitable<std::optional<std::string>> {
    if (!hasPicture(file)) co_return std::nullopt;
    const int pixels = std::max(1, static_cast<int>(std::lround(side)));
    // Decoding a large video can take a while: it runs away from the engine's threads.
    std::function<FolderResult<std::string>()> work = [file, pixels]() -> FolderResult<std::string> {
      auto bytes = heicThumbnail(file, pixels);
      if (!bytes) return FolderError("no thumbnail");
      return Base64::encode(std::string_view(*bytes));
    };
    const FolderError late("no thumbnail");
    auto made = co_await Deadline::run<std::string>(std::chrono::seconds(20), late, work, runBlocking);
    if (!made) co_return std::nullopt;
    co_return made.value();
  };
}

}  // namespace corvane::FolderPictures
