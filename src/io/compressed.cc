#include "io/compressed.h"

#include <algorithm>
#include <cstdint>
#include <new>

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

namespace {

// Room for the next block of output: tables compress some 3 to 10 times.
char* grow(std::string& out, std::size_t& used, std::size_t& room) {
  if (room == 0) {
    const std::size_t more = std::max<std::size_t>(out.size(), std::size_t{1} << 16);
    out.resize(out.size() + more);
    room = more;
  }
  return out.data() + used;
}

#if NATJOIN_HAVE_ZLIB
std::string gunzip(std::string_view bytes, std::string& out) {
  z_stream z = {};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return msg::kBadGzip;
  std::size_t used = out.size(), room = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  std::size_t left = bytes.size();
  std::string error;
  for (;;) {
    const auto in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in = in;
    char* to = grow(out, used, room);
    const auto space = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    z.next_out = reinterpret_cast<Bytef*>(to);
    z.avail_out = space;
    const int got = inflate(&z, Z_NO_FLUSH);
    used += space - z.avail_out;
    room -= space - z.avail_out;
    left -= in - z.avail_in;
    if (got == Z_STREAM_END) {
      // A file may hold several gzip members one after another.
      if (left == 0) break;
      inflateReset(&z);
      continue;
    }
    if (got == Z_BUF_ERROR && left == 0) {
      error = msg::kTruncatedCompressed;
      break;
    }
    if (got != Z_OK && got != Z_BUF_ERROR) {
      error = msg::kBadGzip;
      break;
    }
  }
  inflateEnd(&z);
  out.resize(used);
  return error;
}
#endif

#if NATJOIN_HAVE_ZSTD
std::string unzstd(std::string_view bytes, std::string& out) {
  ZSTD_DStream* z = ZSTD_createDStream();
  if (!z) return msg::kBadZstd;
  std::size_t used = out.size(), room = 0;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::string error;
  std::size_t last = 0;
  while (in.pos < in.size || last != 0) {
    char* to = grow(out, used, room);
    ZSTD_outBuffer o{to, room, 0};
    last = ZSTD_decompressStream(z, &o, &in);
    used += o.pos;
    room -= o.pos;
    if (ZSTD_isError(last)) {
      error = msg::kBadZstd;
      break;
    }
    if (in.pos == in.size && last != 0 && o.pos == 0) {
      error = msg::kTruncatedCompressed;
      break;
    }
  }
  ZSTD_freeDStream(z);
  out.resize(used);
  return error;
}
#endif

#if NATJOIN_HAVE_BZIP2
std::string bunzip2(std::string_view bytes, std::string& out) {
  bz_stream z = {};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return msg::kBadBzip2;
  std::size_t used = out.size(), room = 0;
  z.next_in = const_cast<char*>(bytes.data());
  std::size_t left = bytes.size();
  std::string error;
  for (;;) {
    const auto in = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
    z.avail_in = in;
    char* to = grow(out, used, room);
    const auto space = static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30));
    z.next_out = to;
    z.avail_out = space;
    const int got = BZ2_bzDecompress(&z);
    used += space - z.avail_out;
    room -= space - z.avail_out;
    left -= in - z.avail_in;
    if (got == BZ_STREAM_END) {
      // Parallel compressors write one stream after another.
      if (left == 0) break;
      BZ2_bzDecompressEnd(&z);
      z = bz_stream{};
      z.next_in = const_cast<char*>(bytes.data() + (bytes.size() - left));
      if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return msg::kBadBzip2;
      continue;
    }
    if (got != BZ_OK) {
      error = msg::kBadBzip2;
      break;
    }
    if (left == 0 && z.avail_out != 0) {  // all taken, room left, and still no end
      error = msg::kTruncatedCompressed;
      break;
    }
  }
  BZ2_bzDecompressEnd(&z);
  out.resize(used);
  return error;
}
#endif

#if NATJOIN_HAVE_LZMA
std::string unxz(std::string_view bytes, std::string& out) {
  lzma_stream z = LZMA_STREAM_INIT;
  // Several streams one after another (parallel compressors), no memory limit.
  if (lzma_stream_decoder(&z, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return msg::kBadXz;
  std::size_t used = out.size(), room = 0;
  z.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  z.avail_in = bytes.size();
  std::string error;
  for (;;) {
    char* to = grow(out, used, room);
    z.next_out = reinterpret_cast<uint8_t*>(to);
    z.avail_out = room;
    const lzma_ret got = lzma_code(&z, z.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    used += room - z.avail_out;
    room = z.avail_out;
    if (got == LZMA_STREAM_END) break;
    if (got == LZMA_BUF_ERROR) {
      error = msg::kTruncatedCompressed;
      break;
    }
    if (got != LZMA_OK) {
      error = got == LZMA_MEM_ERROR ? msg::kOutOfMemory : msg::kBadXz;
      break;
    }
  }
  lzma_end(&z);
  out.resize(used);
  return error;
}
#endif

// A codec's `why` (empty when it decompressed the bytes) as an Error.
[[maybe_unused]] Error codecError(const std::string& why) {
  if (why.empty()) return {};
  if (why == msg::kOutOfMemory) return Error(Error::Kind::kOutOfMemory, 0);
  return Error(Error::Kind::kCorrupt, 0, {}, why);
}

[[maybe_unused]] Error noCodec(const char* why) {
  return Error(Error::Kind::kUnsupported, 0, {}, why);
}

}  // namespace

Error decompress(std::string_view bytes, Compression compression, std::string& out) try {
  switch (compression) {
    case Compression::kNone:
      out.append(bytes);
      return {};
    case Compression::kGzip:
#if NATJOIN_HAVE_ZLIB
      return codecError(gunzip(bytes, out));
#else
      return noCodec(msg::kNoGzip);
#endif
    case Compression::kZstd:
#if NATJOIN_HAVE_ZSTD
      return codecError(unzstd(bytes, out));
#else
      return noCodec(msg::kNoZstd);
#endif
    case Compression::kBzip2:
#if NATJOIN_HAVE_BZIP2
      return codecError(bunzip2(bytes, out));
#else
      return noCodec(msg::kNoBzip2);
#endif
    case Compression::kXz:
#if NATJOIN_HAVE_LZMA
      return codecError(unxz(bytes, out));
#else
      return noCodec(msg::kNoXz);
#endif
  }
  return {};
} catch (const std::bad_alloc&) {
  return Error(Error::Kind::kOutOfMemory, 0);
}

}  // namespace natjoin::io
