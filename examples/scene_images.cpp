// example-images: draws the pictures of the example scene (no third-party art: every picture is
// computed here) and writes them as PNG files into a folder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codecs/png_writer.h"

namespace {

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
};

Colour mix(const Colour& x, const Colour& y, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

// Straight-alpha "over" of one colour onto another.
Colour over(const Colour& dst, const Colour& src) {
  const double a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return {};
  auto c = [&](double s, double d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
  return {c(src.r, dst.r), c(src.g, dst.g), c(src.b, dst.b), a};
}

double smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

class Picture {
 public:
  Picture(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h)) {}
  // Sets every pixel from a function of its centre (x + 0.5, y + 0.5).
  void paint(const std::function<Colour(double, double)>& f) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) px_[size_t(y) * size_t(w_) + size_t(x)] = f(x + 0.5, y + 0.5);
  }
  // Blends a shape over the picture; `inside` gives the signed distance (negative inside) in
  // pixels, so edges are smooth over one pixel.
  void shape(const std::function<double(double, double)>& distance, const Colour& c) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const double cover = std::clamp(0.5 - distance(x + 0.5, y + 0.5), 0.0, 1.0);
        if (cover <= 0) continue;
        Colour s = c;
        s.a *= cover;
        Colour& d = px_[size_t(y) * size_t(w_) + size_t(x)];
        d = over(d, s);
      }
  }
  bool write(const std::string& path) const {
    std::vector<uint8_t> bgra(size_t(w_) * size_t(h_) * 4);
    auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (size_t i = 0; i < px_.size(); ++i) {
      const Colour& c = px_[i];
      const uint8_t a = byte(c.a);
      bgra[i * 4 + 0] = a ? byte(c.b) : 0;
      bgra[i * 4 + 1] = a ? byte(c.g) : 0;
      bgra[i * 4 + 2] = a ? byte(c.r) : 0;
      bgra[i * 4 + 3] = a;
    }
    std::string error;
    if (kestro::write_png_file(path, bgra.data(), w_, h_, w_ * 4, true, &error)) return true;
    std::fprintf(stderr, "example-images: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }

 private:
  int w_, h_;
  std::vector<Colour> px_;
};

double circle(double x, double y, double cx, double cy, double r) {
  return std::hypot(x - cx, y - cy) - r;
}
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  // Approximate distance: good enough for soft edges of round shapes.
  const double k = std::hypot((x - cx) / rx, (y - cy) / ry);
  return (k - 1) * std::min(rx, ry);
}

constexpr int kWidth = 640, kHeight = 480;

Picture day() {
  Picture p(kWidth, kHeight);
  const Colour top{0.25, 0.5, 0.9}, horizon{0.98, 0.85, 0.7};
  p.paint([&](double, double y) { return mix(top, horizon, y / (kHeight * 0.7)); });
  p.shape([](double x, double y) { return circle(x, y, 470, 120, 46); }, {1.0, 0.95, 0.75});
  p.shape([](double x, double y) { return circle(x, y, 470, 120, 70); }, {1.0, 0.9, 0.6, 0.25});
  p.shape([](double x, double y) { return (330 + 30 * std::sin(x / 90.0)) - y; },
          {0.35, 0.6, 0.35});
  p.shape([](double x, double y) { return (380 + 22 * std::sin(x / 55.0 + 1.3)) - y; },
          {0.2, 0.45, 0.25});
  return p;
}

Picture night() {
  Picture p(kWidth, kHeight);
  const Colour top{0.02, 0.03, 0.12}, horizon{0.15, 0.12, 0.35};
  p.paint([&](double, double y) { return mix(top, horizon, y / (kHeight * 0.75)); });
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  for (int i = 0; i < 90; ++i) {
    const double sx = next() * kWidth, sy = next() * 300, r = 0.6 + next() * 1.2;
    p.shape([=](double x, double y) { return circle(x, y, sx, sy, r); }, {1, 1, 0.9, 0.9});
  }
  p.shape([](double x, double y) { return circle(x, y, 150, 100, 34); }, {0.95, 0.95, 0.85});
  p.shape([](double x, double y) { return circle(x, y, 165, 92, 30); }, {0.05, 0.06, 0.16});
  p.shape([](double x, double y) { return (330 + 30 * std::sin(x / 90.0)) - y; },
          {0.08, 0.12, 0.2});
  p.shape([](double x, double y) { return (380 + 22 * std::sin(x / 55.0 + 1.3)) - y; },
          {0.04, 0.07, 0.12});
  return p;
}

// A figure with soft edges on a transparent ground.
Picture character() {
  Picture p(220, 340);
  p.paint([](double, double) { return Colour{0, 0, 0, 0}; });
  const Colour hair{0.35, 0.2, 0.15}, skin{0.98, 0.84, 0.72}, dress{0.8, 0.25, 0.35};
  p.shape([](double x, double y) { return ellipse(x, y, 110, 250, 78, 110); }, dress);
  p.shape([](double x, double y) { return ellipse(x, y, 110, 150, 30, 22); }, skin);
  p.shape([](double x, double y) { return circle(x, y, 110, 90, 58); }, hair);
  p.shape([](double x, double y) { return ellipse(x, y, 110, 100, 46, 50); }, skin);
  p.shape([](double x, double y) { return ellipse(x, y, 110, 58, 52, 24); }, hair);
  for (double ex : {92.0, 128.0})
    p.shape([=](double x, double y) { return ellipse(x, y, ex, 104, 5, 8); }, {0.2, 0.25, 0.5});
  p.shape([](double x, double y) { return ellipse(x, y, 110, 130, 10, 3); }, {0.85, 0.4, 0.45});
  return p;
}

// A warm glow on black: drawn with the add mode it brightens only where it shines.
Picture glow() {
  Picture p(256, 256);
  p.paint([](double x, double y) {
    const double k = 1 - smooth(0, 128, std::hypot(x - 128, y - 128));
    return Colour{0.45 * k, 0.5 * k, 0.62 * k};
  });
  return p;
}

// White in the middle, darker at the corners: drawn with the multiply mode.
Picture vignette() {
  Picture p(kWidth, kHeight);
  p.paint([](double x, double y) {
    const double d =
        std::hypot((x - kWidth / 2.0) / (kWidth / 2.0), (y - kHeight / 2.0) / (kHeight / 2.0));
    const double v = 1 - 0.45 * smooth(0.55, 1.4, d);
    return Colour{v, v, v * 0.97};
  });
  return p;
}

// The transition mask: its blue byte orders the pixels of the wipe (diagonal, with ripples).
Picture wipe() {
  Picture p(kWidth, kHeight);
  p.paint([](double x, double y) {
    const double t = (x + 0.6 * y) / (kWidth + 0.6 * kHeight);
    const double v = std::clamp(t + 0.04 * std::sin(y / 11.0), 0.0, 1.0);
    return Colour{v, v, v};
  });
  return p;
}

// The message window: a translucent rounded panel with a light rim, drawn over the scene; the
// text is drawn into it with the overlay setting.
Picture panel() {
  constexpr double w = 600, h = 112, radius = 14;
  Picture p{int(w), int(h)};
  auto rounded = [&](double inset) {
    return [=](double x, double y) {
      const double qx = std::max(std::abs(x - w / 2) - (w / 2 - inset - radius), 0.0);
      const double qy = std::max(std::abs(y - h / 2) - (h / 2 - inset - radius), 0.0);
      return std::hypot(qx, qy) - radius;
    };
  };
  p.paint([](double, double) { return Colour{0, 0, 0, 0}; });
  p.shape(rounded(1), Colour{0.85, 0.88, 1.0, 0.9});
  p.shape(rounded(3), Colour{0.06, 0.07, 0.16, 0.92});
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || argv[1][0] == '-') {
    std::printf(
        "Usage: example-images FOLDER\n"
        "Draws the example scene's pictures (day.png, night.png, chara.png, glow.png,\n"
        "vignette.png, wipe.png, panel.png) into FOLDER.\n");
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  const std::string dir = argv[1];
  const bool ok = day().write(dir + "/day.png") && night().write(dir + "/night.png") &&
                  character().write(dir + "/chara.png") && glow().write(dir + "/glow.png") &&
                  vignette().write(dir + "/vignette.png") && wipe().write(dir + "/wipe.png") &&
                  panel().write(dir + "/panel.png");
  return ok ? 0 : 1;
}
