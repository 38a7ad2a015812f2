// JPEG decoding through libjpeg. libjpeg reports fatal errors by calling
// `error_exit`, which here jumps back to the decoder; everything that the
// decoder changes after `setjmp` lives in `JpegJob`, reached through a
// pointer, so no local variable is left indeterminate by the jump. Any
// warning (damaged or truncated data) refuses the picture.

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "platform/gui/picture_codecs.h"

namespace platform::detail {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer is ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegJob {
  jpeg_decompress_struct info;
  JpegErrors errors;
  std::vector<std::uint8_t> row;
  DecodedPicture* out = nullptr;
  std::string reason;
  bool created = false;
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level < 0 && errors->manager.num_warnings++ == 0)
    (*info->err->format_message)(info, errors->message);
}

std::uint32_t Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | b;
}

// The part after `setjmp`; returns false with `job.reason` set. Kept out of
// line so that the frame holding `setjmp` has no C++ objects of its own.
[[gnu::noinline]] bool RunJpeg(JpegJob& job, std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct& info = job.info;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    job.reason = "JPEG without picture";
    return false;
  }
  if (!PictureSizeAllowed(info.image_width, info.image_height)) {
    job.reason = "JPEG too large";
    return false;
  }
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: info.out_color_space = JCS_CMYK; break;
    default: info.out_color_space = JCS_RGB; break;
  }
  jpeg_start_decompress(&info);
  const auto width = static_cast<std::size_t>(info.output_width);
  const auto height = static_cast<std::size_t>(info.output_height);
  const auto components = static_cast<std::size_t>(info.output_components);
  if (!PictureSizeAllowed(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)) ||
      (components != 1 && components != 3 && components != 4)) {
    job.reason = "JPEG of an unsupported kind";
    return false;
  }
  job.row.resize(width * components);
  job.out->width = static_cast<std::int32_t>(width);
  job.out->height = static_cast<std::int32_t>(height);
  job.out->hasAlpha = false;
  job.out->pixels.assign(width * height, 0xFF000000u);
  // Adobe writes CMYK inverted; that is what a CMYK JPEG almost always is.
  const bool adobeInverted = info.saw_Adobe_marker;
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {job.row.data()};
    const std::size_t y = info.output_scanline;
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      job.reason = "JPEG damaged";
      return false;
    }
    std::uint32_t* dest = &job.out->pixels[y * width];
    const std::uint8_t* s = job.row.data();
    for (std::size_t x = 0; x < width; ++x) {
      if (components == 1) {
        dest[x] = Opaque(s[x], s[x], s[x]);
      } else if (components == 3) {
        dest[x] = Opaque(s[x * 3], s[x * 3 + 1], s[x * 3 + 2]);
      } else {
        int c = s[x * 4], m = s[x * 4 + 1], yl = s[x * 4 + 2], k = s[x * 4 + 3];
        if (!adobeInverted) {
          c = 255 - c;
          m = 255 - m;
          yl = 255 - yl;
          k = 255 - k;
        }
        dest[x] = Opaque(static_cast<std::uint8_t>(c * k / 255),
                         static_cast<std::uint8_t>(m * k / 255),
                         static_cast<std::uint8_t>(yl * k / 255));
      }
    }
  }
  jpeg_finish_decompress(&info);
  if (job.errors.manager.num_warnings > 0) {
    job.reason = std::string("JPEG damaged: ") + job.errors.message;
    return false;
  }
  return true;
}

bool DecodeInJob(JpegJob* job, std::span<const std::uint8_t> bytes) {
  job->info.err = jpeg_std_error(&job->errors.manager);
  job->errors.manager.error_exit = OnJpegError;
  job->errors.manager.emit_message = OnJpegMessage;
  job->errors.message[0] = '\0';
  if (setjmp(job->errors.jump) != 0) return false;  // libjpeg's message is in job->errors
  jpeg_create_decompress(&job->info);
  job->created = true;
  return RunJpeg(*job, bytes);
}

}  // namespace

bool DecodeJpeg(std::span<const std::uint8_t> bytes, DecodedPicture& out, std::string& error) {
  if (bytes.size() < 4) {
    error = "JPEG too short";
    return false;
  }
  auto job = std::make_unique<JpegJob>();
  job->out = &out;
  const bool ok = DecodeInJob(job.get(), bytes);
  if (job->created) jpeg_destroy_decompress(&job->info);
  if (!ok) {
    error = job->reason.empty() ? std::string("JPEG damaged: ") + job->errors.message : job->reason;
    out = DecodedPicture{};
  }
  return ok;
}

}  // namespace platform::detail
