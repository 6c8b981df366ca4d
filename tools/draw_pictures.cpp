// Draws the two pictures carried by the library and writes them as PNG files:
//
//   draw_pictures <output folder>
//
// writes logo.png (500 x 500) and check_mark.png (1024 x 1024), both 8-bit
// RGBA on a transparent background. The shapes are plain geometry tested
// point by point; every pixel takes 8 x 8 samples, which gives the edges
// their anti-aliasing. Run it again after changing the artwork and commit
// the files it writes to src/appearance/pictures.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSamples = 8;  // per pixel and axis
constexpr double kPi = 3.14159265358979323846;

struct Point {
  double x, y;
};
struct Color {
  double r, g, b;  // 0..1
};

Color hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

// A shape is "is this point inside?"; its colour may vary over the picture.
using Shape = std::function<bool(Point)>;
using Paint = std::function<Color(Point)>;

struct Layer {
  Shape shape;
  Paint paint;
  double left, top, right, bottom;  // bounds; nothing is drawn outside
};

// Premultiplied RGBA in 0..1, composited layer over layer.
class Canvas {
 public:
  explicit Canvas(int size) : size_(size), pixels_(size_t(size) * size * 4, 0.0) {}

  void draw(const Layer& layer) {
    const int x0 = std::max(0, int(std::floor(layer.left)));
    const int y0 = std::max(0, int(std::floor(layer.top)));
    const int x1 = std::min(size_, int(std::ceil(layer.right)) + 1);
    const int y1 = std::min(size_, int(std::ceil(layer.bottom)) + 1);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        int inside = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const Point p{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
            if (layer.shape(p)) ++inside;
          }
        }
        if (inside == 0) continue;
        const double a = double(inside) / (kSamples * kSamples);
        const Color c = layer.paint({x + 0.5, y + 0.5});
        double* px = &pixels_[(size_t(y) * size_ + x) * 4];
        px[0] = c.r * a + px[0] * (1 - a);
        px[1] = c.g * a + px[1] * (1 - a);
        px[2] = c.b * a + px[2] * (1 - a);
        px[3] = a + px[3] * (1 - a);
      }
    }
  }

  // Straight (not premultiplied) 8-bit RGBA. Fully transparent pixels next
  // to the artwork take the colour of their neighbours, so that a lossy
  // re-encoding of the colour samples does not bleed black into the edges;
  // the rest of the background is transparent black.
  std::vector<uint8_t> rgba() const {
    std::vector<uint8_t> out(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); i += 4) {
      const double a = pixels_[i + 3];
      for (int k = 0; k < 3; ++k) {
        out[i + k] = a > 0 ? to_byte(pixels_[i + k] / a) : 0;
      }
      out[i + 3] = to_byte(a);
    }
    bleed(out, 6);
    return out;
  }

 private:
  static uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

  void bleed(std::vector<uint8_t>& px, int passes) const {
    std::vector<uint8_t> filled(size_t(size_) * size_);
    for (size_t i = 0; i < filled.size(); ++i) filled[i] = px[i * 4 + 3] != 0;
    for (int pass = 0; pass < passes; ++pass) {
      std::vector<uint8_t> next = filled;
      for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
          const size_t at = size_t(y) * size_ + x;
          if (filled[at]) continue;
          int sum[3] = {0, 0, 0}, count = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= size_ || ny >= size_) continue;
              const size_t n = size_t(ny) * size_ + nx;
              if (!filled[n]) continue;
              for (int k = 0; k < 3; ++k) sum[k] += px[n * 4 + k];
              ++count;
            }
          }
          if (count == 0) continue;
          for (int k = 0; k < 3; ++k) px[at * 4 + k] = uint8_t((sum[k] + count / 2) / count);
          next[at] = 1;
        }
      }
      filled = std::move(next);
    }
  }

  int size_;
  std::vector<double> pixels_;
};

// --- geometry ---------------------------------------------------------------

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// A polyline stroked with round caps and joins.
Shape stroke(std::vector<Point> line, double half_width) {
  return [line, half_width](Point p) {
    for (size_t i = 1; i < line.size(); ++i) {
      if (distance_to_segment(p, line[i - 1], line[i]) <= half_width) return true;
    }
    return false;
  };
}

Shape disc(Point c, double r) {
  return [=](Point p) { return std::hypot(p.x - c.x, p.y - c.y) <= r; };
}

// Even-odd fill of a closed polygon.
Shape polygon(std::vector<Point> v) {
  return [v](Point p) {
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
      if ((v[i].y > p.y) != (v[j].y > p.y) &&
          p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
        inside = !inside;
      }
    }
    return inside;
  };
}

// Appends a quadratic Bezier curve (without its start point).
void curve(std::vector<Point>& out, Point from, Point control, Point to) {
  constexpr int kSteps = 48;
  for (int i = 1; i <= kSteps; ++i) {
    const double t = double(i) / kSteps, u = 1 - t;
    out.push_back({u * u * from.x + 2 * u * t * control.x + t * t * to.x,
                   u * u * from.y + 2 * u * t * control.y + t * t * to.y});
  }
}

Shape minus(Shape a, Shape b) {
  return [a, b](Point p) { return a(p) && !b(p); };
}

// Evaluates `shape` in a frame turned by `degrees` around `centre`.
Shape rotated(Shape shape, Point centre, double degrees) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return [=](Point p) {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return shape({centre.x + c * dx + s * dy, centre.y - s * dx + c * dy});
  };
}

Paint solid(Color c) {
  return [c](Point) { return c; };
}

// Top-to-bottom blend between two colours over [top, bottom].
Paint vertical_gradient(Color top_color, Color bottom_color, double top, double bottom) {
  return [=](Point p) {
    const double t = std::clamp((p.y - top) / (bottom - top), 0.0, 1.0);
    return Color{top_color.r + (bottom_color.r - top_color.r) * t,
                 top_color.g + (bottom_color.g - top_color.g) * t,
                 top_color.b + (bottom_color.b - top_color.b) * t};
  };
}

// --- the pictures -------------------------------------------------------------

// The logo: a bold ring, the letter O, around a pen nib that leans to the
// lower left as if writing. Two flat colours and no thin detail, so that it
// still reads at the size of a signature box.
Canvas draw_logo() {
  constexpr int kSize = 500;
  const Point c{250, 250};
  Canvas canvas(kSize);

  const Shape ring = minus(disc(c, 236), disc(c, 184));
  canvas.draw({ring, vertical_gradient(hex(0x2B6CC4), hex(0x173F7A), 14, 486), 0, 0, kSize, kSize});

  // The nib, upright with its tip down and centred on the ring's centre,
  // then turned so that the tip points to the lower left.
  std::vector<Point> outline = {{c.x - 62, c.y - 132}, {c.x + 62, c.y - 132}, {c.x + 62, c.y - 22}};
  curve(outline, {c.x + 62, c.y - 22}, {c.x + 62, c.y + 46}, {c.x, c.y + 132});
  curve(outline, {c.x, c.y + 132}, {c.x - 62, c.y + 46}, {c.x - 62, c.y - 22});
  Shape nib = polygon(outline);
  nib = minus(nib, [c](Point p) { return p.y > c.y - 84 && p.y < c.y - 68; });  // collar
  nib = minus(nib, disc({c.x, c.y - 6}, 17));                                   // breather hole
  nib = minus(nib, [c](Point p) { return std::abs(p.x - c.x) <= 5 && p.y > c.y - 6; });  // slit
  canvas.draw({rotated(nib, c, 40), vertical_gradient(hex(0x1FB5A8), hex(0x0F8C86), 100, 400), 60,
               60, 440, 440});
  return canvas;
}

// The check mark: a thick green tick with round ends and a dark outline.
Canvas draw_check_mark() {
  constexpr int kSize = 1024;
  constexpr double kHalfWidth = 74, kOutline = 30;
  Canvas canvas(kSize);

  std::vector<Point> tick = {{0, 210}, {190, 400}, {580, 0}};
  // Centre the outlined tick in the square.
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const Point& p : tick) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  const double dx = (kSize - (right - left)) / 2 - left, dy = (kSize - (bottom - top)) / 2 - top;
  for (Point& p : tick) p = {p.x + dx, p.y + dy};
  const double margin = kHalfWidth + kOutline + 2;
  left += dx - margin, right += dx + margin, top += dy - margin, bottom += dy + margin;

  canvas.draw(
      {stroke(tick, kHalfWidth + kOutline), solid(hex(0x14401F)), left, top, right, bottom});
  canvas.draw({stroke(tick, kHalfWidth),
               vertical_gradient(hex(0x5FD16B), hex(0x2E9E3E), top, bottom), left, top, right,
               bottom});
  return canvas;
}

// --- output -------------------------------------------------------------------

bool write_png(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    std::fprintf(stderr, "%s: PNG write failed\n", path.c_str());
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  // Large runs of one value (the transparent background) pack best unfiltered.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) png_write_row(png, &rgba[size_t(y) * size * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const Canvas logo = draw_logo();
  const Canvas check = draw_check_mark();
  if (!write_png(folder + "/logo.png", 500, logo.rgba())) return 1;
  if (!write_png(folder + "/check_mark.png", 1024, check.rgba())) return 1;
  return 0;
}
