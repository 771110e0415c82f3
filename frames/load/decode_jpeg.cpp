#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "frames/errors.h"
#include "frames/limits.h"
#include "frames/load/decode_jpeg.h"
#include "frames/load/picture_limits.h"

namespace frames {

namespace {

// libjpeg's own working memory (the whole-image coefficient buffer of progressive files is
// the big one): as much as the largest picture we accept needs as pixels.
constexpr long kMaxJpegMemoryBytes = static_cast<long>(kMaxPicturePixels * 4);

// Everything libjpeg and its callbacks touch, in one plain struct: the error exit leaves
// through longjmp, so nothing here may need a destructor.
struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errorManager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  int maxScans;
  bool tooManyScans;
  bool adobeCmyk;
  bool cutShort;
};

struct JpegDecoderDeleter {
  void operator()(JpegDecoder* decoder) const {
    // Safe on a struct that jpeg_create_decompress never reached: its memory manager is null.
    jpeg_destroy_decompress(&decoder->cinfo);
    delete decoder;
  }
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(static_cast<JpegDecoder*>(cinfo->client_data)->jump, 1);
}

// Warnings (a file cut short, a bogus progression) do not stop the decoding: the picture is
// shown as far as it decodes. Only the end of the data coming too early is noted, because the
// rest of such a picture is libjpeg's grey and the user may not have the whole file.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    static_cast<JpegDecoder*>(cinfo->client_data)->cutShort = true;
  }
}
void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  auto* decoder = static_cast<JpegDecoder*>(cinfo->client_data);
  if (decoder->cinfo.input_scan_number > decoder->maxScans) {
    decoder->tooManyScans = true;
    std::longjmp(decoder->jump, 1);
  }
}

// Converts one row of CMYK as libjpeg delivers it (YCCK already turned into CMYK) to opaque
// blue, green, red, alpha. Files with an Adobe marker store the inks inverted, as Photoshop
// writes them, so there 255 means no ink.
void CmykRowToBgra(const std::uint8_t* cmyk, std::uint8_t* bgra, std::size_t width, bool inverted) {
  for (std::size_t x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
    unsigned c = cmyk[0];
    unsigned m = cmyk[1];
    unsigned y = cmyk[2];
    unsigned k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgra[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    bgra[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    bgra[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    bgra[3] = 255;
  }
}

// The setjmp scopes: plain locals only, since libjpeg leaves them by longjmp.

bool ReadJpegHeader(JpegDecoder* decoder, const unsigned char* data, unsigned long size) {
  if (setjmp(decoder->jump)) return false;
  jpeg_decompress_struct* cinfo = &decoder->cinfo;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxJpegMemoryBytes;
  decoder->progress.progress_monitor = JpegProgress;
  cinfo->progress = &decoder->progress;
  jpeg_mem_src(cinfo, data, size);
  jpeg_read_header(cinfo, TRUE);
  // Grey and colour come out straight as blue, green, red and an alpha of 255; CMYK needs
  // our conversion. Any other colour space is left for libjpeg to refuse.
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    cinfo->out_color_space = JCS_CMYK;
    decoder->adobeCmyk = cinfo->saw_Adobe_marker != 0;
  } else {
    cinfo->out_color_space = JCS_EXT_BGRA;
  }
  jpeg_calc_output_dimensions(cinfo);
  return true;
}

// For a progressive file this reads every scan into libjpeg's coefficient buffer, so the
// scan limit has spoken before the caller allocates the picture.
bool StartJpegDecompress(JpegDecoder* decoder) {
  if (setjmp(decoder->jump)) return false;
  jpeg_start_decompress(&decoder->cinfo);
  return true;
}

enum class JpegRowsResult { kDone, kFatalError, kStalled };

// Writes row y of the picture at pixels + y * stride. For CMYK, cmykRow holds one row
// between libjpeg and the conversion.
JpegRowsResult ReadJpegRows(JpegDecoder* decoder, std::uint8_t* pixels, std::size_t stride,
                            std::uint8_t* cmykRow) {
  if (setjmp(decoder->jump)) return JpegRowsResult::kFatalError;
  jpeg_decompress_struct* cinfo = &decoder->cinfo;
  while (cinfo->output_scanline < cinfo->output_height) {
    std::uint8_t* target = pixels + std::size_t{cinfo->output_scanline} * stride;
    JSAMPROW row = cmykRow != nullptr ? cmykRow : target;
    // Only a suspending data source returns no row; the memory source pads a short file
    // with an end marker instead. Refuse rather than loop.
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return JpegRowsResult::kStalled;
    if (cmykRow != nullptr) {
      CmykRowToBgra(cmykRow, target, cinfo->output_width, decoder->adobeCmyk);
    }
  }
  // jpeg_finish_decompress is left out on purpose: whatever follows the last row cannot
  // change the picture.
  return JpegRowsResult::kDone;
}

void CheckJpegSize(std::uint64_t width, std::uint64_t height, std::size_t fileBytes) {
  CheckPictureSize("JPEG 画像", width, height);
  CheckDeclaredPixels("JPEG 画像", width, height, fileBytes);
}

// Scans allowed for a picture of width x height (both checked already): kMaxJpegScans, fewer
// for a large picture, at least one.
int MaxJpegScans(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t pixels = std::max<std::uint64_t>(width * height, 1);
  const std::uint64_t byArea = static_cast<std::uint64_t>(kMaxJpegScanPixels) / pixels;
  return static_cast<int>(
      std::clamp<std::uint64_t>(byArea, 1, static_cast<std::uint64_t>(kMaxJpegScans)));
}

[[noreturn]] void ThrowJpegError(const JpegDecoder& decoder) {
  if (decoder.tooManyScans) {
    throw ELimitExceeded("JPEG のスキャン数が上限 (" + std::to_string(decoder.maxScans) +
                         ") を超えています");
  }
  throw Error("JPEG エラー #" + std::to_string(decoder.errorManager.msg_code));
}

}  // namespace

Picture DecodeJpeg(std::span<const std::byte> data, PictureNotes* notes) {
  std::unique_ptr<JpegDecoder, JpegDecoderDeleter> decoder(new JpegDecoder{});
  decoder->cinfo.err = jpeg_std_error(&decoder->errorManager);
  decoder->errorManager.error_exit = JpegErrorExit;
  decoder->errorManager.emit_message = JpegEmitMessage;
  decoder->errorManager.output_message = JpegOutputMessage;
  decoder->cinfo.client_data = decoder.get();
  // Until the header gives the size; jpeg_read_header reads no scan data.
  decoder->maxScans = kMaxJpegScans;

  static_assert(sizeof(unsigned long) >= sizeof(std::size_t), "jpeg_mem_src takes the size");
  if (!ReadJpegHeader(decoder.get(), reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<unsigned long>(data.size()))) {
    ThrowJpegError(*decoder);
  }
  const jpeg_decompress_struct& cinfo = decoder->cinfo;
  // Checked before jpeg_start_decompress, which allocates libjpeg's buffers for this size.
  CheckJpegSize(cinfo.image_width, cinfo.image_height, data.size());
  CheckJpegSize(cinfo.output_width, cinfo.output_height, data.size());
  decoder->maxScans = MaxJpegScans(cinfo.image_width, cinfo.image_height);
  const bool cmyk = cinfo.out_color_space == JCS_CMYK;
  if (cinfo.output_components != 4) throw Error("JPEG エラー: この色の形式には対応していません");

  if (!StartJpegDecompress(decoder.get())) ThrowJpegError(*decoder);
  Picture picture(static_cast<std::int32_t>(cinfo.output_width),
                  static_cast<std::int32_t>(cinfo.output_height));
  std::vector<std::uint8_t> cmykRow(cmyk ? std::size_t{cinfo.output_width} * 4 : 0);
  switch (ReadJpegRows(decoder.get(), picture.Bytes().data(), std::size_t{cinfo.output_width} * 4,
                       cmyk ? cmykRow.data() : nullptr)) {
    case JpegRowsResult::kDone:
      break;
    case JpegRowsResult::kFatalError:
      ThrowJpegError(*decoder);
    case JpegRowsResult::kStalled:
      throw Error("JPEG エラー: データが途中で終わっています");
  }
  if (notes != nullptr && decoder->cutShort) notes->cutShort = true;
  return picture;
}

}  // namespace frames
