#include "proxy/ts_remux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace proxy {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Room for the program tables and padding of a segment whose packets are tiny.
constexpr std::size_t kOutputMargin = std::size_t(1) << 20;

core::Error failed(std::string_view what) { return core::err("segment could not be remuxed: " + std::string(what)); }

core::Error av_failed(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return failed(text);
}

// The codec names of an RFC 6381 list, each without its profile ("avc1.64001f" -> "avc1").
bool carried(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('.'));
  static constexpr std::string_view kCarried[] = {"avc1", "avc3", "hvc1", "hev1", "mp4a", "ac-3", "ec-3", "Opus", "opus"};
  return std::find(std::begin(kCarried), std::end(kCarried), name) != std::end(kCarried);
}

bool carried(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_OPUS:
      return true;
    default:
      return false;
  }
}

// The init section and the segment read as one stream, without joining them in memory.
struct Input {
  std::string_view parts[2];
  std::int64_t at = 0;

  std::int64_t size() const { return std::int64_t(parts[0].size() + parts[1].size()); }

  static int read(void* opaque, std::uint8_t* buf, int want) {
    auto* in = static_cast<Input*>(opaque);
    int given = 0;
    while (given < want && in->at < in->size()) {
      const auto first = std::int64_t(in->parts[0].size());
      const std::string_view part = in->at < first ? in->parts[0] : in->parts[1];
      const std::int64_t offset = in->at < first ? in->at : in->at - first;
      const auto n = static_cast<int>(std::min<std::int64_t>(want - given, std::int64_t(part.size()) - offset));
      std::memcpy(buf + given, part.data() + offset, static_cast<std::size_t>(n));
      given += n;
      in->at += n;
    }
    return given == 0 ? AVERROR_EOF : given;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<Input*>(opaque);
    if (whence & AVSEEK_SIZE) return in->size();
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        to = in->at + offset;
        break;
      case SEEK_END:
        to = in->size() + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    // Nothing lies beyond the bytes given: a sample placed there makes the read fail.
    if (to < 0 || to > in->size()) return AVERROR(EINVAL);
    in->at = to;
    return to;
  }
};

struct Output {
  core::MappedText bytes;
  std::size_t bound = 0;
  bool over = false;

  static int write(void* opaque, const std::uint8_t* buf, int size) {
    auto* out = static_cast<Output*>(opaque);
    if (size < 0 || out->bytes.size() + std::size_t(size) > out->bound) {
      out->over = true;
      return AVERROR(ENOSPC);
    }
    out->bytes.append(reinterpret_cast<const char*>(buf), std::size_t(size));
    return size;
  }
};

// libavformat's MP4 reader sizes some tables by the entry counts boxes claim, before it reads
// the entries (a trun of no per-sample fields may claim any count at all): a few hostile bytes
// would make it allocate gigabytes. So every table box must hold the entries it counts, and the
// samples of all tables together are bounded, before the reader sees the bytes.
class TableCheck {
 public:
  // False for a box whose counts cannot be honest; boxes that do not parse are left to the reader.
  // A box that claims more bytes than there are is checked on those there are: the reader reads a
  // cut box as far as it goes.
  bool boxes(std::string_view data, int depth = 0) {
    while (data.size() >= 8) {
      std::uint64_t size = be(data, 0, 4);
      std::size_t header = 8;
      if (size == 1) {
        if (data.size() < 16) return true;
        size = be(data, 8, 8);
        header = 16;
      } else if (size == 0) {
        size = data.size();
      }
      if (size < header) return true;
      size = std::min<std::uint64_t>(size, data.size());
      const std::string_view type = data.substr(4, 4);
      const std::string_view payload = data.substr(header, static_cast<std::size_t>(size) - header);
      static constexpr std::string_view kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "mvex",
                                                         "moof", "traf", "mfra", "edts"};
      if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers)) {
        if (depth < 16 && !boxes(payload, depth + 1)) return false;
      } else if (!table(type, payload)) {
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(size));
    }
    return true;
  }

 private:
  static std::uint64_t be(std::string_view d, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(d[at + std::size_t(i)]);
    return v;
  }

  // A full box's entry count at `at` (after version and flags), each entry `each` bytes long.
  bool counted(std::string_view p, std::size_t at, std::uint64_t each) {
    if (p.size() < at + 4) return true;
    const std::uint64_t count = be(p, at, 4);
    samples_ += count;
    return samples_ <= kMaxRemuxPackets && count * each <= p.size() - at - 4;
  }

  bool table(std::string_view type, std::string_view p) {
    if (p.size() < 4) return true;
    const int version = static_cast<unsigned char>(p[0]);
    const std::uint64_t flags = be(p, 0, 4) & 0xFFFFFF;
    if (type == "stts" || type == "ctts" || type == "co64") return counted(p, 4, 8);
    if (type == "stco" || type == "stss" || type == "stps") return counted(p, 4, 4);
    if (type == "stsc") return counted(p, 4, 12);
    if (type == "sbgp") return counted(p, version == 1 ? 12 : 8, 8);
    if (type == "stsz") return p.size() < 8 || counted(p, 8, be(p, 4, 4) == 0 ? 4 : 0);
    if (type == "stz2") return counted(p, 8, 1);
    if (type == "trun") {
      std::uint64_t each = 0;
      for (std::uint64_t bit : {0x100, 0x200, 0x400, 0x800}) each += (flags & bit) ? 4 : 0;
      return counted(p, 4, each);
    }
    if (type == "senc" || type == "saiz") return counted(p, type == "saiz" && (flags & 1) ? 13 : 4, 0);
    if (type == "tfra") return counted(p, 16, version == 1 ? 19 : 11);
    return true;
  }

  std::uint64_t samples_ = 0;
};

// Whether data is top-level boxes that end exactly where it ends (none open to the end of the
// stream, none running past it).
bool whole_boxes(std::string_view data) {
  while (!data.empty()) {
    if (data.size() < 8) return false;
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(data[std::size_t(i)]);
    if (size == 1) {
      if (data.size() < 16) return false;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<unsigned char>(data[std::size_t(i)]);
      if (size < 16) return false;
    }
    if (size < 8 || size > data.size()) return false;
    data.remove_prefix(static_cast<std::size_t>(size));
  }
  return true;
}

// Owners of libavformat's objects, each freed as libavformat says it must be.
struct IoFree {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using IoContext = std::unique_ptr<AVIOContext, IoFree>;

struct InputFree {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputFree>;

struct OutputFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputFree>;

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct DictFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

IoContext make_io(void* opaque, bool writing, int (*read)(void*, std::uint8_t*, int),
                  int (*write)(void*, const std::uint8_t*, int), std::int64_t (*seek)(void*, std::int64_t, int)) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) return nullptr;
  // The write callback's buffer argument is const from libavformat 6 on; 5.1 declares it mutable.
  using WriteFn = int (*)(void*, std::uint8_t*, int);
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, writing ? 1 : 0, opaque, read,
                                       reinterpret_cast<WriteFn>(write), seek);
  if (!io) av_free(buffer);
  return IoContext(io);
}

// The MP4 reader may ask to open another resource (a data reference): nothing is opened.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

bool ts_carries(std::string_view codecs) {
  if (codecs.empty()) return false;
  for (;;) {
    const std::size_t comma = codecs.find(',');
    std::string_view entry = codecs.substr(0, comma);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!carried(entry)) return false;
    if (comma == std::string_view::npos) return true;
    codecs.remove_prefix(comma + 1);
  }
}

core::Result<core::MappedText> remux_to_ts(std::string_view init, std::string_view segment) {
  if (init.size() + segment.size() > kMaxRemuxInputBytes)
    return failed("it is larger than " + std::to_string(kMaxRemuxInputBytes) + " bytes");

  // The MP4 reader sizes more of its tables by counts than the check below can see (a run of
  // samples in any box it reads as a container). libavutil's bound on a single allocation is the
  // backstop: it is the process's, shared with the players' decoders, and 128 MiB stays above any
  // picture plane they decode (an 8K 10-bit plane is 66 MB) while a hostile count is refused.
  static std::once_flag bounded;
  std::call_once(bounded, [] { av_max_alloc(kMaxLibavAllocation); });
  // The reader reads the two as one stream: an init that does not end with its last box would
  // carry a box into the segment's bytes, past the check below, which reads each on its own.
  if (!whole_boxes(init)) return failed("its initialization section does not end with its boxes");
  TableCheck check;
  if (!check.boxes(init) || !check.boxes(segment)) return failed("its tables count more entries than they hold");

  Input input{{init, segment}};
  IoContext in_io = make_io(&input, false, &Input::read, nullptr, &Input::seek);
  if (!in_io) return av_failed(AVERROR(ENOMEM));
  AVFormatContext* raw_in = avformat_alloc_context();
  if (!raw_in) return av_failed(AVERROR(ENOMEM));
  raw_in->pb = in_io.get();
  raw_in->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw_in->io_open = refuse_open;
  std::unique_ptr<AVDictionary, DictFree> in_options;
  {
    AVDictionary* d = nullptr;
    av_dict_set(&d, "enable_drefs", "0", 0);
    in_options.reset(d);
  }
  const AVInputFormat* mov = av_find_input_format("mov");
  if (!mov) return failed("libavformat has no MP4 reader");
  {
    AVDictionary* d = in_options.release();
    // On failure the context is freed by avformat_open_input itself.
    const int opened = avformat_open_input(&raw_in, nullptr, mov, &d);
    in_options.reset(d);
    if (opened < 0) return av_failed(opened);
  }
  InputContext in(raw_in);

  AVFormatContext* raw_out = nullptr;
  if (const int made = avformat_alloc_output_context2(&raw_out, nullptr, "mpegts", nullptr); made < 0)
    return av_failed(made);
  OutputContext out(raw_out);
  Output output;
  output.bound = kMaxRemuxOutputFactor * (init.size() + segment.size()) + kOutputMargin;
  // Reserved whole, never moved: the pages the output does not reach take no memory.
  output.bytes.reserve(output.bound);
  IoContext out_io = make_io(&output, true, nullptr, &Output::write, nullptr);
  if (!out_io) return av_failed(AVERROR(ENOMEM));
  out->pb = out_io.get();
  out->flags |= AVFMT_FLAG_CUSTOM_IO;
  out->io_open = refuse_open;
  // Timestamps go out as they came: a shift would differ from segment to segment.
  out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

  std::vector<int> mapped(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* s = in->streams[i];
    const AVMediaType type = s->codecpar->codec_type;
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || !carried(s->codecpar->codec_id)) continue;
    AVStream* o = avformat_new_stream(out.get(), nullptr);
    if (!o) return av_failed(AVERROR(ENOMEM));
    if (const int copied = avcodec_parameters_copy(o->codecpar, s->codecpar); copied < 0) return av_failed(copied);
    o->codecpar->codec_tag = 0;
    o->time_base = s->time_base;
    mapped[i] = o->index;
  }
  if (out->nb_streams == 0) return failed("it holds no stream MPEG-TS carries");

  {
    AVDictionary* d = nullptr;
    av_dict_set(&d, "mpegts_copyts", "1", 0);
    std::unique_ptr<AVDictionary, DictFree> out_options(d);
    d = out_options.release();
    const int written = avformat_write_header(out.get(), &d);
    out_options.reset(d);
    if (written < 0) return output.over ? failed("its output is too large") : av_failed(written);
  }

  Packet packet(av_packet_alloc());
  if (!packet) return av_failed(AVERROR(ENOMEM));
  std::size_t packets = 0;
  for (;;) {
    const int read = av_read_frame(in.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return av_failed(read);
    const unsigned index = static_cast<unsigned>(packet->stream_index);
    if (index >= mapped.size() || mapped[index] < 0) {
      av_packet_unref(packet.get());
      continue;
    }
    if (++packets > kMaxRemuxPackets) return failed("it holds more than " + std::to_string(kMaxRemuxPackets) + " packets");
    AVStream* o = out->streams[mapped[index]];
    av_packet_rescale_ts(packet.get(), in->streams[index]->time_base, o->time_base);
    packet->stream_index = o->index;
    packet->pos = -1;
    // Takes the packet's data, whatever it answers.
    if (const int written = av_interleaved_write_frame(out.get(), packet.get()); written < 0)
      return output.over ? failed("its output is too large") : av_failed(written);
  }
  if (packets == 0) return failed("it holds no media");
  if (const int ended = av_write_trailer(out.get()); ended < 0)
    return output.over ? failed("its output is too large") : av_failed(ended);
  avio_flush(out_io.get());
  if (output.over) return failed("its output is too large");
  return std::move(output.bytes);
}

}  // namespace proxy
