#include "io/compressing_buf.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "debug_assert.h"

#if NATJOIN_HAVE_ZLIB
#include <zlib.h>
#endif
#if NATJOIN_HAVE_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

namespace natjoin::io {

namespace {

// The compressed bytes handed down at a time: large writes, as FdBuf's others are.
constexpr std::size_t kBlock = std::size_t{1} << 20;

// zstd's threads at most: more measured no faster on star 2M.
constexpr unsigned kWorkers = 4;

// What a compressor's step did.
enum class Step { kGoOn, kEnded, kFailed, kNoMemory };

}  // namespace

// Takes bytes from `in` and puts compressed ones into `out`, moving both on;
// with `end`, ends the stream once every byte is in (kEnded when the last is out).
struct CompressingBuf::Codec {
  virtual ~Codec() = default;
  virtual Step step(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft,
                    bool end) = 0;
};

namespace {

#if NATJOIN_HAVE_ZLIB
// gzip at level 1: about three times the speed of the default level, for a
// file some 10% larger.
class GzipCodec final : public CompressingBuf::Codec {
 public:
  GzipCodec() {
    // 16 + the window bits: a gzip header and trailer around the deflate data.
    ok_ = deflateInit2(&z_, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~GzipCodec() override {
    if (ok_) deflateEnd(&z_);
  }
  Step step(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft,
            bool end) override {
    if (!ok_) return Step::kNoMemory;
    const auto given = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
    const auto room = static_cast<uInt>(std::min<std::size_t>(outLeft, UINT_MAX));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z_.avail_in = given;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = room;
    // Z_FINISH only once the last byte is given: deflate takes them all then.
    const int got = deflate(&z_, end && given == inLeft ? Z_FINISH : Z_NO_FLUSH);
    in += given - z_.avail_in;
    inLeft -= given - z_.avail_in;
    out += room - z_.avail_out;
    outLeft -= room - z_.avail_out;
    if (got == Z_STREAM_END) return Step::kEnded;
    if (got == Z_OK || got == Z_BUF_ERROR) return Step::kGoOn;  // Z_BUF_ERROR: nothing to do
    return got == Z_MEM_ERROR ? Step::kNoMemory : Step::kFailed;
  }

 private:
  z_stream z_ = {};
  bool ok_ = false;
};
#endif

#if NATJOIN_HAVE_ZSTD
// zstd at level 1, with the checksum the zstd command writes by default. On
// threads of its own while the run goes on (one, on -j 1): compressing on the
// run's thread was a third of star 2M's time. A library built without them
// compresses on the caller's.
class ZstdCodec final : public CompressingBuf::Codec {
 public:
  explicit ZstdCodec(unsigned threads) : z_(ZSTD_createCCtx()) {
    if (!z_) return;
    ZSTD_CCtx_setParameter(z_, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(z_, ZSTD_c_checksumFlag, 1);
    // At least one worker on every -j: zstd's bytes are the same for any number
    // of workers from one on, not for none, and OUTPUT's bytes do not depend on -j.
    ZSTD_CCtx_setParameter(z_, ZSTD_c_nbWorkers,
                           static_cast<int>(std::clamp(threads, 1u, kWorkers)));
  }
  ~ZstdCodec() override { ZSTD_freeCCtx(z_); }
  Step step(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft,
            bool end) override {
    if (!z_) return Step::kNoMemory;
    ZSTD_inBuffer i{in, inLeft, 0};
    ZSTD_outBuffer o{out, outLeft, 0};
    const std::size_t left = ZSTD_compressStream2(z_, &o, &i, end ? ZSTD_e_end : ZSTD_e_continue);
    in += i.pos;
    inLeft -= i.pos;
    out += o.pos;
    outLeft -= o.pos;
    if (ZSTD_isError(left))
      return ZSTD_getErrorCode(left) == ZSTD_error_memory_allocation ? Step::kNoMemory
                                                                     : Step::kFailed;
    return end && left == 0 ? Step::kEnded : Step::kGoOn;
  }

 private:
  ZSTD_CCtx* z_;
};
#endif

std::unique_ptr<CompressingBuf::Codec> codecFor(Compression compression, unsigned threads) {
  static_cast<void>(threads);  // zstd's alone, and only where this build has it
  switch (compression) {
#if NATJOIN_HAVE_ZLIB
    case Compression::kGzip:
      return std::make_unique<GzipCodec>();
#endif
#if NATJOIN_HAVE_ZSTD
    case Compression::kZstd:
      return std::make_unique<ZstdCodec>(threads);
#endif
    default:
      return nullptr;
  }
}

}  // namespace

CompressingBuf::CompressingBuf() = default;
CompressingBuf::~CompressingBuf() = default;

bool CompressingBuf::reset(std::streambuf* out, Compression compression, unsigned threads) {
  codec_ = codecFor(compression, threads);
  out_ = out;
  block_.resize(kBlock);
  used_ = 0;
  failed_ = false;
  error_ = 0;
  return codec_ != nullptr;
}

bool CompressingBuf::drain() {
  if (used_ == 0) return true;
  if (out_->sputn(block_.data(), static_cast<std::streamsize>(used_)) !=
      static_cast<std::streamsize>(used_))
    return false;
  used_ = 0;
  return true;
}

bool CompressingBuf::pump(const char* data, std::size_t size, bool end) {
  NATJOIN_ASSERT(codec_ != nullptr);
  if (failed_) return false;
  for (;;) {
    char* to = block_.data() + used_;
    std::size_t room = block_.size() - used_;
    const Step step = codec_->step(data, size, to, room, end);
    used_ = block_.size() - room;
    if (step == Step::kFailed || step == Step::kNoMemory) {
      error_ = step == Step::kNoMemory ? ENOMEM : EIO;
      failed_ = true;
      return false;
    }
    // A full block goes down; so does the last, once the stream has ended.
    if ((room == 0 || step == Step::kEnded) && !drain()) {
      failed_ = true;
      return false;
    }
    if (step == Step::kEnded) return true;
    // Every byte taken, and room left: the compressor holds the rest until more comes.
    if (!end && size == 0 && room != 0) return true;
  }
}

bool CompressingBuf::finish() { return codec_ && pump(nullptr, 0, true); }

std::streamsize CompressingBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  return pump(s, static_cast<std::size_t>(n), false) ? n : 0;
}

CompressingBuf::int_type CompressingBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return pump(&ch, 1, false) ? c : traits_type::eof();
}

}  // namespace natjoin::io
