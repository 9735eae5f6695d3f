/*
 * Collects pictures as palette indices and encodes them as a GIF in memory, writing the file to
 * disk only at the end. How long a picture lasts is known only when a different one or the end
 * arrives, so one picture always waits, and flush encodes it once its end time is given. The first
 * encoding error is kept, stops further encoding and is reported by finish, which has to be the
 * last call because it closes the encoder.
 */
#include "frontend/media/gif_file.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>

#include "frontend/media/output_file.h"

namespace qor {

int vgaIndex(uint32_t rgb) {
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < 16; ++i) {
    const uint32_t p = kVgaPalette[i];
    const long dr = static_cast<long>(p >> 16 & 255) - static_cast<long>(rgb >> 16 & 255);
    const long dg = static_cast<long>(p >> 8 & 255) - static_cast<long>(rgb >> 8 & 255);
    const long db = static_cast<long>(p & 255) - static_cast<long>(rgb & 255);
    const long d = dr * dr + dg * dg + db * db;
    // The strict comparison lets the lower index win a tie; a negative bestD means no colour has
    // been measured yet.
    if (bestD < 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

GifWriter::GifWriter(int width, int height)
    : width_(width),
      height_(height),
      shown_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}

// The image must hold three bytes for each pixel of the writer's own size, since its dimensions
// are not checked here.
void GifWriter::frame(const Image& image, int centis) {
  // The picture in palette indices; the last colour seen is the likeliest.
  std::vector<uint8_t> next(shown_.size());
  uint32_t lastRgb = 0;
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < next.size(); ++i) {
    const uint32_t rgb = static_cast<uint32_t>(image.rgb[i * 3]) << 16 |
                         static_cast<uint32_t>(image.rgb[i * 3 + 1]) << 8 | image.rgb[i * 3 + 2];
    if (rgb != lastRgb || i == 0) {
      lastRgb = rgb;
      lastIndex = static_cast<uint8_t>(vgaIndex(rgb));
    }
    next[i] = lastIndex;
  }
  // What changed since the picture as shown (with the frame waiting).
  const std::vector<uint8_t>& before = pendingCentis_ >= 0 ? pending_ : shown_;
  // An inside-out rectangle: x1 stays -1 when no pixel differs.
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  for (int y = 0; y < height_; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
    if (std::equal(next.begin() + static_cast<std::ptrdiff_t>(row),
                   next.begin() + static_cast<std::ptrdiff_t>(row + static_cast<size_t>(width_)),
                   before.begin() + static_cast<std::ptrdiff_t>(row)))
      continue;
    for (int x = 0; x < width_; ++x)
      if (next[row + static_cast<size_t>(x)] != before[row + static_cast<size_t>(x)]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
    y0 = std::min(y0, y);
    y1 = y;
  }
  // The first picture is taken whole even when it equals the zero-filled shown_, so the GIF starts
  // with a full frame.
  const bool first = frames_ == 0 && pendingCentis_ < 0;
  if (x1 < 0 && !first) return;  // the same picture: the frame before goes on
  if (first) x0 = 0, y0 = 0, x1 = width_ - 1, y1 = height_ - 1;
  // Must run before the assignments below, since it encodes the old pending_ and rectangle. It
  // also swaps pending_ with shown_, so before is not to be read afterwards.
  if (pendingCentis_ >= 0) flush(centis);
  pending_ = std::move(next);
  pendingCentis_ = centis;
  // Changed columns 3 to 7 are stored as 3 and 8, which gives flush a width of 5.
  x0_ = x0, y0_ = y0, x1_ = x1 + 1, y1_ = y1 + 1;
}

namespace {

int putBytes(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

}  // namespace

// The encoder writes into bytes_ from the first frame to the last.
bool GifWriter::start() {
  int error = 0;
  gif_ = EGifOpen(&bytes_, putBytes, &error);
  if (gif_ == nullptr) {
    failure_ = std::string("cannot start a GIF: ") + GifErrorString(error);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  std::array<GifColorType, 16> colours{};
  for (size_t i = 0; i < 16; ++i)
    colours[i] = {static_cast<GifByteType>(kVgaPalette[i] >> 16),
                  static_cast<GifByteType>(kVgaPalette[i] >> 8),
                  static_cast<GifByteType>(kVgaPalette[i])};
  ColorMapObject* map = GifMakeMapObject(16, colours.data());
  // Played over and over.
  static const GifByteType kLoop[] = {1, 0, 0};
  const bool ok = map != nullptr && EGifPutScreenDesc(gif_, width_, height_, 4, 0, map) == GIF_OK &&
                  EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                  EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
                  EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_OK &&
                  EGifPutExtensionTrailer(gif_) == GIF_OK;
  GifFreeMapObject(map);
  if (!ok) failure_ = std::string("cannot start a GIF: ") + GifErrorString(gif_->Error);
  return ok;
}

GifWriter::~GifWriter() {
  // Reached with an open encoder when finish was not called; closing still appends to bytes_,
  // which outlives this body.
  if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

void GifWriter::flush(int endCentis) {
  if (!failure_.empty() || (gif_ == nullptr && !start())) return;
  GraphicsControlBlock gcb{};
  // Each frame stays on screen under the next, which is why a later one needs only its changed
  // rectangle.
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  // A picture waiting since 120 and ended at 123 gets 3 hundredths; one ended in its own hundredth
  // still gets 1.
  gcb.DelayTime = std::max(1, endCentis - pendingCentis_);
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  const int w = x1_ - x0_, h = y1_ - y0_;
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
            EGifPutImageDesc(gif_, x0_, y0_, w, h, false, nullptr) == GIF_OK;
  for (int y = y0_; ok && y < y1_; ++y)
    ok = EGifPutLine(gif_,
                     pending_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) +
                         static_cast<size_t>(x0_),
                     w) == GIF_OK;
  if (!ok) {
    failure_ = std::string("cannot encode a GIF frame: ") + GifErrorString(gif_->Error);
    return;
  }
  // The picture just encoded becomes the base for the next comparison. A failed frame returns
  // earlier and leaves the pending state as it was.
  shown_.swap(pending_);
  pendingCentis_ = -1;
  ++frames_;
}

bool GifWriter::finish(int centis, const std::string& path, std::string& error) {
  // With no picture given, an all-zero one from time 0 keeps the GIF from having no frames.
  if (frames_ == 0 && pendingCentis_ < 0)
    frame(Image{width_, height_, std::vector<uint8_t>(shown_.size() * 3, 0)}, 0);
  if (pendingCentis_ >= 0) flush(centis);
  // Closing writes the trailer.
  if (gif_ != nullptr) {
    int closeError = 0;
    if (EGifCloseFile(gif_, &closeError) != GIF_OK && failure_.empty())
      failure_ = std::string("cannot end a GIF: ") + GifErrorString(closeError);
    // Closing released the encoder, so the destructor must not close it again.
    gif_ = nullptr;
  }
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  // Reached only without a failure, so an encoding error leaves whatever is at the path untouched.
  return writeWholeFile(path, bytes_, error);
}

}  // namespace qor
