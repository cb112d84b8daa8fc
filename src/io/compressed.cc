#include "io/compressed.h"

#include <algorithm>

#include "messages.h"

#if NATJOIN_HAVE_ZLIB
#include <zlib.h>
#endif
#if NATJOIN_HAVE_ZSTD
#include <zstd.h>
#endif

namespace natjoin::io {

namespace msg = natjoin::messages;

Compression compressionOf(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') return Compression::kGzip;
  if (bytes.substr(0, 4) == std::string_view("\x28\xb5\x2f\xfd", 4)) return Compression::kZstd;
  return Compression::kNone;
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

}  // namespace

std::string decompress(std::string_view bytes, Compression compression, std::string& out) {
  switch (compression) {
    case Compression::kNone:
      out.append(bytes);
      return {};
    case Compression::kGzip:
#if NATJOIN_HAVE_ZLIB
      return gunzip(bytes, out);
#else
      return msg::kNoGzip;
#endif
    case Compression::kZstd:
#if NATJOIN_HAVE_ZSTD
      return unzstd(bytes, out);
#else
      return msg::kNoZstd;
#endif
  }
  return {};
}

}  // namespace natjoin::io
