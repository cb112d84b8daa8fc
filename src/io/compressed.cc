#include "io/compressed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "debug_assert.h"
#include "io/report.h"
#include "messages.h"

#if NATJOIN_HAVE_ZLIB
#include <zlib.h>
#endif
#if NATJOIN_HAVE_ZSTD
#include <zstd.h>
#endif
#if NATJOIN_HAVE_BZIP2
#include <bzlib.h>
#endif
#if NATJOIN_HAVE_LZMA
#include <lzma.h>
#endif

namespace natjoin::io {

namespace msg = natjoin::messages;

Compression compressionOf(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') return Compression::kGzip;
  if (bytes.substr(0, 4) == std::string_view("\x28\xb5\x2f\xfd", 4)) return Compression::kZstd;
  if (bytes.substr(0, 6) == std::string_view("\xfd"
                                             "7zXZ\0",
                                             6))
    return Compression::kXz;
  // "BZh", the block size, then a block's or the stream end's own six bytes:
  // three letters and a digit alone could open a CSV header.
  if (bytes.size() >= 10 && bytes.starts_with("BZh") && bytes[3] >= '1' && bytes[3] <= '9') {
    const std::string_view next = bytes.substr(4, 6);
    if (next == "1AY&SY" || next == "\x17\x72\x45\x38\x50\x90") return Compression::kBzip2;
  }
  return Compression::kNone;
}

Error unreadableText(std::string_view bytes) {
  // FF FE 00 00 is UTF-32's little-endian mark, as unreadable: named as UTF-16's.
  const char* order = bytes.starts_with("\xff\xfe")   ? msg::kLittleEndian
                      : bytes.starts_with("\xfe\xff") ? msg::kBigEndian
                                                      : nullptr;
  if (!order) return {};
  return Error(Error::Kind::kUnreadable, 0, {}, fill(msg::kUtf16, {order}));
}

Compression outputCompression(std::string_view path) {
  if (path.size() > 3 && path.ends_with(".gz")) return Compression::kGzip;
  if (path.size() > 4 && path.ends_with(".zst")) return Compression::kZstd;
  return Compression::kNone;
}

Error cannotWrite(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
#if NATJOIN_HAVE_ZLIB
      return {};
#else
      return Error(Error::Kind::kUnsupported, 0, {}, msg::kCannotWriteGzip);
#endif
    case Compression::kZstd:
#if NATJOIN_HAVE_ZSTD
      return {};
#else
      return Error(Error::Kind::kUnsupported, 0, {}, msg::kCannotWriteZstd);
#endif
    default:
      return {};
  }
}

std::string cannotRead(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
#if NATJOIN_HAVE_ZLIB
      return {};
#else
      return msg::kNoGzip;
#endif
    case Compression::kZstd:
#if NATJOIN_HAVE_ZSTD
      return {};
#else
      return msg::kNoZstd;
#endif
    case Compression::kBzip2:
#if NATJOIN_HAVE_BZIP2
      return {};
#else
      return msg::kNoBzip2;
#endif
    case Compression::kXz:
#if NATJOIN_HAVE_LZMA
      return {};
#else
      return msg::kNoXz;
#endif
    default:
      return {};
  }
}

namespace {

using State = Decoder::State;

// zlib and libbz2 count in 32 bits: a larger buffer is taken a gigabyte at a time.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

#if NATJOIN_HAVE_ZLIB
class Gunzip final : public Decoder {
 public:
  Gunzip() : ready_(inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK) {}
  ~Gunzip() override {
    if (ready_) inflateEnd(&z_);
  }

  State decode(std::string_view& in, bool last, char* out, std::size_t room,
               std::size_t& made) override {
    made = 0;
    if (!ready_) return fail(msg::kBadGzip);
    if (memberEnded_) {
      // A file may hold several gzip members one after another.
      if (in.empty()) return last ? State::kEnd : State::kNeedInput;
      inflateReset(&z_);
      memberEnded_ = false;
    }
    const auto take = static_cast<uInt>(std::min(in.size(), kMostPerCall));
    const auto space = static_cast<uInt>(std::min(room, kMostPerCall));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = take;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = space;
    const int got = inflate(&z_, Z_NO_FLUSH);
    made = space - z_.avail_out;
    in.remove_prefix(take - z_.avail_in);
    if (got == Z_STREAM_END) {
      memberEnded_ = true;
      if (in.empty()) return last ? State::kEnd : State::kNeedInput;
      return State::kMore;
    }
    if (got == Z_BUF_ERROR && in.empty())
      return last ? fail(msg::kTruncatedCompressed) : State::kNeedInput;
    if (got != Z_OK && got != Z_BUF_ERROR) return fail(msg::kBadGzip);
    // All taken with room to spare: zlib gave all it could without more input.
    if (in.empty() && !last && z_.avail_out != 0) return State::kNeedInput;
    return State::kMore;
  }

 private:
  z_stream z_ = {};
  bool ready_;
  bool memberEnded_ = false;
};
#endif

#if NATJOIN_HAVE_ZSTD
class Unzstd final : public Decoder {
 public:
  Unzstd() : z_(ZSTD_createDStream()) {}
  ~Unzstd() override { ZSTD_freeDStream(z_); }

  State decode(std::string_view& in, bool last, char* out, std::size_t room,
               std::size_t& made) override {
    made = 0;
    if (!z_) return fail(msg::kBadZstd);
    // Between frames (or before the first); the library reads one frame after another.
    if (in.empty() && hint_ == 0) return last ? State::kEnd : State::kNeedInput;
    ZSTD_inBuffer from{in.data(), in.size(), 0};
    ZSTD_outBuffer to{out, room, 0};
    hint_ = ZSTD_decompressStream(z_, &to, &from);
    made = to.pos;
    in.remove_prefix(from.pos);
    if (ZSTD_isError(hint_)) return fail(msg::kBadZstd);
    if (in.empty() && hint_ != 0 && to.pos == 0)
      return last ? fail(msg::kTruncatedCompressed) : State::kNeedInput;
    return State::kMore;
  }

 private:
  ZSTD_DStream* z_;
  std::size_t hint_ = 0;  // 0 where a frame ended and is all given out
};
#endif

#if NATJOIN_HAVE_BZIP2
class Bunzip2 final : public Decoder {
 public:
  Bunzip2() : ready_(BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK) {}
  ~Bunzip2() override {
    if (ready_) BZ2_bzDecompressEnd(&z_);
  }

  State decode(std::string_view& in, bool last, char* out, std::size_t room,
               std::size_t& made) override {
    made = 0;
    if (!ready_) return fail(msg::kBadBzip2);
    if (streamEnded_) {
      // Parallel compressors write one stream after another.
      if (in.empty()) return last ? State::kEnd : State::kNeedInput;
      BZ2_bzDecompressEnd(&z_);
      z_ = bz_stream{};
      ready_ = BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK;
      if (!ready_) return fail(msg::kBadBzip2);
      streamEnded_ = false;
    }
    const auto take = static_cast<unsigned>(std::min(in.size(), kMostPerCall));
    const auto space = static_cast<unsigned>(std::min(room, kMostPerCall));
    z_.next_in = const_cast<char*>(in.data());
    z_.avail_in = take;
    z_.next_out = out;
    z_.avail_out = space;
    const int got = BZ2_bzDecompress(&z_);
    made = space - z_.avail_out;
    in.remove_prefix(take - z_.avail_in);
    if (got == BZ_STREAM_END) {
      streamEnded_ = true;
      if (in.empty()) return last ? State::kEnd : State::kNeedInput;
      return State::kMore;
    }
    if (got != BZ_OK) return fail(msg::kBadBzip2);
    if (in.empty() && z_.avail_out != 0)  // all taken, room left, and still no end
      return last ? fail(msg::kTruncatedCompressed) : State::kNeedInput;
    return State::kMore;
  }

 private:
  bz_stream z_ = {};
  bool ready_;
  bool streamEnded_ = false;
};
#endif

#if NATJOIN_HAVE_LZMA
class Unxz final : public Decoder {
 public:
  // Several streams one after another (parallel compressors), no memory limit.
  Unxz() : ready_(lzma_stream_decoder(&z_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK) {}
  ~Unxz() override { lzma_end(&z_); }

  State decode(std::string_view& in, bool last, char* out, std::size_t room,
               std::size_t& made) override {
    made = 0;
    if (!ready_) return fail(msg::kBadXz);
    // liblzma calls a second step in a row with nothing to do an error: with no
    // input, a step is taken only to give out what a full buffer left behind.
    if (in.empty() && !last && !filled_) return State::kNeedInput;
    z_.next_in = reinterpret_cast<const uint8_t*>(in.data());
    z_.avail_in = in.size();
    z_.next_out = reinterpret_cast<uint8_t*>(out);
    z_.avail_out = room;
    const lzma_ret got = lzma_code(&z_, in.empty() && last ? LZMA_FINISH : LZMA_RUN);
    made = room - z_.avail_out;
    in.remove_prefix(in.size() - z_.avail_in);
    filled_ = z_.avail_out == 0;
    if (got == LZMA_STREAM_END) return State::kEnd;
    if (got == LZMA_BUF_ERROR) return fail(msg::kTruncatedCompressed);
    if (got != LZMA_OK) return fail(got == LZMA_MEM_ERROR ? msg::kOutOfMemory : msg::kBadXz);
    return State::kMore;
  }

 private:
  lzma_stream z_ = LZMA_STREAM_INIT;
  bool ready_;
  bool filled_ = false;  // the last step filled its buffer: more may be waiting
};
#endif

// The decompressed size `bytes` says it has, when it says one: a zstd frame's
// content size, a gzip member's last four bytes (its size mod 2^32). Only a
// hint for the room reserved: a file of several frames or members says the
// first's or the last's, and a damaged one anything, so it is capped at what
// deflate can give (about 1032 bytes a byte).
std::size_t expectedSize(std::string_view bytes, Compression compression) {
  std::size_t said = 0;
#if NATJOIN_HAVE_ZSTD
  if (compression == Compression::kZstd) {
    const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR)
      said = static_cast<std::size_t>(std::min<unsigned long long>(size, SIZE_MAX));
  }
#endif
  if (compression == Compression::kGzip && bytes.size() >= 18) {
    const auto* end = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size());
    said = std::size_t{end[-4]} | std::size_t{end[-3]} << 8 | std::size_t{end[-2]} << 16 |
           std::size_t{end[-1]} << 24;
  }
  constexpr std::size_t kMostPerByte = 1032;
  const std::size_t most = bytes.size() > (SIZE_MAX >> 11) ? SIZE_MAX : bytes.size() * kMostPerByte;
  return std::min(said, most);
}

// The input bytes decoded at a time before `decoded` is handed them.
constexpr std::size_t kDecodedStep = std::size_t{4} << 20;

// A string as decompress() writes it: grown a step at a time, cut to what was
// written by finish().
class StringText final : public DecodedText {
 public:
  explicit StringText(std::string& out) : out_(out), used_(out.size()) {}

  std::span<char> room() override {
    if (room_ == 0) {
      // Room reserved ahead (expect) is taken a step at a time, as resize
      // writes every byte it adds; past it, the string doubles. Tables
      // compress some 3 to 10 times.
      constexpr std::size_t kStep = std::size_t{4} << 20;
      const std::size_t spare = out_.capacity() - out_.size();
      const std::size_t more = spare != 0
                                   ? std::min(spare, kStep)
                                   : std::max<std::size_t>(out_.size(), std::size_t{1} << 16);
      out_.resize(out_.size() + more);
      room_ = more;
    }
    return {out_.data() + used_, room_};
  }
  void took(std::size_t n) override {
    used_ += n;
    room_ -= n;
  }
  void expect(std::size_t bytes) override {
    // A little more than said, so that the end is seen with room to spare. A
    // size a damaged file says that does not fit is not reserved: the bytes
    // it really holds then tell whether they fit.
    constexpr std::size_t kSpare = std::size_t{64} << 10;
    if (bytes == 0 || bytes > out_.max_size() - out_.size() - kSpare) return;
    try {
      out_.reserve(out_.size() + bytes + kSpare);
    } catch (const std::bad_alloc&) {
    }
  }
  void finish() { out_.resize(used_); }

 private:
  std::string& out_;
  std::size_t used_;
  std::size_t room_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> decoderOf(Compression compression) {
  switch (compression) {
#if NATJOIN_HAVE_ZLIB
    case Compression::kGzip:
      return std::make_unique<Gunzip>();
#endif
#if NATJOIN_HAVE_ZSTD
    case Compression::kZstd:
      return std::make_unique<Unzstd>();
#endif
#if NATJOIN_HAVE_BZIP2
    case Compression::kBzip2:
      return std::make_unique<Bunzip2>();
#endif
#if NATJOIN_HAVE_LZMA
    case Compression::kXz:
      return std::make_unique<Unxz>();
#endif
    default:
      return nullptr;
  }
}

Error decompress(std::string_view bytes, Compression compression, DecodedText& out,
                 const std::function<void(std::string_view)>& decoded) try {
  if (std::string why = cannotRead(compression); !why.empty())
    return Error(Error::Kind::kUnsupported, 0, {}, why);
  const std::unique_ptr<Decoder> decoder = decoderOf(compression);
  if (!decoder) {  // not compressed: the bytes as they are
    while (!bytes.empty()) {
      const std::span<char> room = out.room();
      const std::size_t n = std::min(room.size(), bytes.size());
      std::memcpy(room.data(), bytes.data(), n);
      out.took(n);
      bytes.remove_prefix(n);
    }
    return {};
  }
  out.expect(expectedSize(bytes, compression));
  const char* kept = bytes.data();  // the bytes before it are decoded and handed on
  for (;;) {
    const std::span<char> room = out.room();
    std::size_t made = 0;
    const State state = decoder->decode(bytes, true, room.data(), room.size(), made);
    NATJOIN_ASSERT(made <= room.size());
    out.took(made);
    if (decoded && static_cast<std::size_t>(bytes.data() - kept) >= kDecodedStep) {
      decoded(std::string_view(kept, bytes.data() - kept));
      kept = bytes.data();
    }
    if (state == State::kEnd) return {};
    if (state == State::kFailed) return Error(Error::Kind::kCorrupt, 0, {}, decoder->why());
    NATJOIN_ASSERT(state == State::kMore);
  }
} catch (const std::bad_alloc&) {
  return Error(Error::Kind::kOutOfMemory, 0);
}

Error decompress(std::string_view bytes, Compression compression, std::string& out) {
  StringText text(out);
  Error error = decompress(bytes, compression, text);
  text.finish();
  return error;
}

}  // namespace natjoin::io
