// The compositor's walk over a layer set: occlusion, clearing, per-child blits, display copies.
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/format.h"
#include "graphics/blend_tables.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"

namespace kestro::graphics {

struct LayerTree::Walk {
  bool nested = false;
  Batch* window_batch = nullptr;         // flat mode: the window canvas's blits
  PixelBuffer* window_canvas = nullptr;  // flat mode: everything lands here
  Rect window_update;                    // flat mode: the window canvas's update rectangle
};

namespace {

bool is_zero_size(const LayerRecord& r) {
  return r.width == 0 && r.height == 0;
}

Rect child_rect(const LayerRecord& r) {
  return {r.x, r.y, r.x + int64_t(r.width) - 1, r.y + int64_t(r.height) - 1};
}

bool covers(const Rect& outer, const Rect& inner) {
  return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
         outer.y1 >= inner.y1;
}

}  // namespace

int LayerTree::composite(LayerNode* set, int window, bool nested, int depth, const Rect* target,
                         int64_t offset_x, int64_t offset_y) {
  if (!set || !set->record) return 0;
  Walk walk;
  walk.nested = nested;
  (void)window;  // windows read their canvas through window_sets; nothing here depends on it
  if (!nested) {
    // Flat mode draws everything into this set's canvas; a set without one (0 x 0) cannot be
    // shown by a window, so there is nothing to draw into.
    if (!set->record->pixels) return 0;
    walk.window_canvas = &set->record->source;
  }
  return composite_set(walk, set, depth, target, offset_x, offset_y);
}

// The blits of one destination canvas run after the walk has chosen them, chunk by chunk: the
// pixel-work threads take a few destination rows at a time and draw every blit in order on them,
// so the rows stay in the cache between layers. Each pixel sees the same row functions in the
// same order as blit after blit, so the result is the same.
void LayerTree::flush(Batch& batch) {
  if (batch.blits.empty()) return;
  int top = batch.blits[0].y, bottom = top;
  int64_t pixels = 0;
  for (const Blit& b : batch.blits) {
    top = std::min(top, b.y);
    bottom = std::max(bottom, b.y + b.rows);
    pixels += int64_t(b.rows) * int64_t(b.bytes / 4);
  }
  constexpr int kChunk = 32;
  const PixelWorkers::Band band = [&batch, top](int first, int end) {
    for (int y0 = top + first; y0 < top + end; y0 += kChunk) {
      const int y1 = std::min(y0 + kChunk, top + end);
      for (const Blit& b : batch.blits) {
        const int from = std::max(y0, b.y), to = std::min(y1, b.y + b.rows);
        for (int y = from; y < to; ++y) {
          const int r = y - b.y;
          uint8_t* d = b.dst + size_t(y) * b.dst_pitch;
          if (b.mask_fn)
            b.mask_fn(d, b.src + size_t(r) * b.src_pitch, b.mask + size_t(r) * b.mask_pitch,
                      &batch.weights[b.weights], b.bytes);
          else if (b.fn)
            b.fn(d, b.src + size_t(r) * b.src_pitch, b.opacity, b.bytes);
          else
            std::memset(d, 0, b.bytes);
        }
      }
    }
  };
  if (workers)
    workers->run(bottom - top, pixels, band, kChunk);
  else
    band(0, bottom - top);
  batch.blits.clear();
  batch.weights.clear();
}

void LayerTree::add_clear(Batch& batch, PixelBuffer& dest, const Rect& rect) {
  Blit b{};
  b.dst = dest.data() + rect.x0 * 4;
  b.dst_pitch = dest.pitch();
  b.y = int(rect.y0);
  b.rows = int(rect.y1 - rect.y0 + 1);
  b.bytes = size_t(rect.x1 - rect.x0 + 1) * 4;
  batch.blits.push_back(b);
}

int LayerTree::composite_set(Walk& walk, LayerNode* set, int depth, const Rect* target, int64_t ox,
                             int64_t oy) {
  LayerRecord& r = *set->record;
  const bool zero = is_zero_size(r);
  if (!r.pixels && !(zero && !walk.nested)) return 0;
  r.has_alpha = walk.nested ? (depth > 0 ? 0 : 1) : 1;

  if (!zero) {
    if (depth > 0 && target) {
      Rect t = *target;
      merge_rect(set, t);
    }
    if (r.update_valid) {
      r.presentation_rect =
          r.presentation_rect.empty() ? r.update_rect : unite(r.presentation_rect, r.update_rect);
    }
    if (r.resized) {
      r.resized = 0;
      r.presentation_rect = {0, 0, int64_t(r.width) - 1, int64_t(r.height) - 1};
    }
    if (!r.update_valid) return 0;
  }
  const Rect update = r.update_rect;
  if (depth == 0 && !walk.nested) walk.window_update = update;
  // Nested mode: every set draws into its own canvas with its own batch; flat mode: one batch.
  if (batches_.size() <= size_t(depth)) batches_.resize(size_t(depth) + 1);
  Batch& batch = walk.nested || depth == 0 ? batches_[size_t(depth)] : *walk.window_batch;
  if (!walk.nested && depth == 0) walk.window_batch = &batch;

  // Occlusion: the topmost opaque child covering the whole update rectangle hides all below it.
  LayerNode* start = set->first();
  if (!zero) {
    LayerNode* cover = nullptr;
    for (LayerNode* c = set->last(); c; c = c->before()) {
      const LayerRecord* cr = c->record;
      if (!cr || !cr->pixels || !cr->visible || cr->blend_mode != kBlendNormal || cr->opacity != 256 ||
          cr->has_alpha || cr->texture_kind != 0)
        continue;
      if (!cr->mask_name.empty() && cr->mask_progress != 256) continue;
      // In flat mode a layer set is never drawn itself, so it cannot hide anything.
      if (c->kind == 1 && !walk.nested) continue;
      if (covers(child_rect(*cr), update)) {
        cover = c;
        break;
      }
    }
    if (cover) {
      start = cover;
    } else if (walk.nested || depth == 0) {
      PixelBuffer& canvas = r.source;
      const Rect clear = intersect(update, {0, 0, canvas.width() - 1, canvas.height() - 1});
      if (!clear.empty()) add_clear(batch, canvas, clear);
    }
  }

  for (LayerNode* c = start; c; c = c->after()) {
    LayerRecord* cr = c->record;
    if (!cr) continue;
    if (c->kind == 1) {
      Rect sub = child_rect(*cr);
      if (!zero) sub = intersect(sub, update);
      if (!sub.empty()) {
        sub.x0 -= cr->x, sub.x1 -= cr->x, sub.y0 -= cr->y, sub.y1 -= cr->y;
        if (composite_set(walk, c, depth + 1, &sub, ox + cr->x, oy + cr->y) != 0) {
          batch.blits.clear();
          batch.weights.clear();
          return -1;
        }
      }
      if (!walk.nested) continue;
    }
    PixelBuffer& dest = walk.nested ? r.source : *walk.window_canvas;
    if (draw_child(walk, batch, set, c, dest, zero ? Rect{} : update, ox, oy) != 0) {
      batch.blits.clear();
      batch.weights.clear();
      return -1;
    }
  }
  if (walk.nested || depth == 0) flush(batch);
  return 0;
}

int LayerTree::draw_child(Walk& walk, Batch& batch, LayerNode* set, LayerNode* child,
                          PixelBuffer& dest, const Rect& update, int64_t ox, int64_t oy) {
  LayerRecord& c = *child->record;
  if (!c.visible || c.opacity <= 0 || c.texture_kind != 0) return 0;
  if (!c.mask_name.empty() && c.mask_progress == 0) return 0;
  if (!c.source && !c.pixels) return 0;
  // Blend modes above 18 have no row function: such a layer is not drawn.
  if (c.blend_mode >= kBlendModeCount) return 0;

  Rect area = child_rect(c);
  if (!is_zero_size(*set->record)) area = intersect(area, update);
  if (area.empty()) return 0;
  int64_t sx = area.x0 - c.x, sy = area.y0 - c.y;
  int64_t dx = area.x0, dy = area.y0;
  int64_t w = area.x1 - area.x0 + 1, h = area.y1 - area.y0 + 1;
  if (!walk.nested) {
    dx += ox;
    dy += oy;
  }
  // Keep the blit inside the destination (and, in flat mode, the window's update rectangle).
  Rect dclip{0, 0, int64_t(dest.width()) - 1, int64_t(dest.height()) - 1};
  if (!walk.nested) dclip = intersect(dclip, walk.window_update);
  const Rect d = intersect({dx, dy, dx + w - 1, dy + h - 1}, dclip);
  if (d.empty()) return 0;
  sx += d.x0 - dx, sy += d.y0 - dy;
  dx = d.x0, dy = d.y0;
  w = d.x1 - d.x0 + 1, h = d.y1 - d.y0 + 1;

  const PixelBuffer* mask = nullptr;
  if (!c.mask_name.empty()) {
    std::string path;
    if (normalize_layer_path(path, c.mask_name, current_directory, false, &errors_) < 0) return -1;
    const LayerNode* m = find_node(root_.get(), path, 2);
    if (m && m->record && m->record->pixels && c.mask_progress < 256) {
      const LayerRecord& mr = *m->record;
      if (mr.width != c.width || mr.height != c.height) {
        errors_.report_error_at(100310, true,
                                {FormatArg(child->name), FormatArg(c.width), FormatArg(c.height),
                                 FormatArg(m->name), FormatArg(mr.width), FormatArg(mr.height)});
        return -1;
      }
      mask = mr.pixels;
    }
  }

  prepare_display_copy(c, child->name);
  PixelBuffer* src = c.pixels;
  if (!src || !*src) return 0;
  // The image can be smaller than the record says (while a loader replaces it): stay inside.
  w = std::min<int64_t>(w, src->width() - sx);
  h = std::min<int64_t>(h, src->height() - sy);
  if (mask) {
    w = std::min<int64_t>(w, mask->width() - sx);
    h = std::min<int64_t>(h, mask->height() - sy);
  }
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0) return 0;
  add_blit(batch, dest, c, *src, mask, int(sx), int(sy), int(dx), int(dy), int(w), int(h));
  return 0;
}

void LayerTree::prepare_display_copy(LayerRecord& c, std::string_view name) {
  const bool tone = (c.colour_tone & 0xffffff) != 0x808080;
  const bool saturation = c.saturation != 128;
  if (!tone && !saturation) {
    // Back to neutral: show the image itself again.
    if (c.pixels == &c.display && c.source) c.pixels = &c.source;
    return;
  }
  if (!c.source) return;
  if (c.display_stamp != int64_t(frame_counter) || !c.display ||
      c.display.width() != c.source.width() || c.display.height() != c.source.height()) {
    if (!c.display || c.display.width() != c.source.width() ||
        c.display.height() != c.source.height()) {
      if (allocate_pixels(c.display, c.source.width(), c.source.height(), name) != 0) return;
    }
    const size_t count = size_t(c.source.width()) * c.source.height();
    if (tone)
      apply_colour_tone(c.display.data(), c.source.data(), count, uint32_t(c.colour_tone));
    else
      std::memcpy(c.display.data(), c.source.data(), count * 4);
    if (saturation) apply_saturation(c.display.data(), c.display.data(), count, c.saturation);
    c.display_stamp = int64_t(frame_counter);
  }
  c.pixels = &c.display;
}

void LayerTree::add_blit(Batch& batch, PixelBuffer& dest, LayerRecord& c, PixelBuffer& src,
                         const PixelBuffer* mask, int sx, int sy, int dx, int dy, int w, int h) {
  const int opacity = std::clamp<int>(c.opacity, 0, 256);
  const int entry = c.blend_mode * 2 + (opacity == 256 ? 1 : 0);
  Blit b{};
  b.dst = dest.data() + size_t(dx) * 4;
  b.dst_pitch = dest.pitch();
  b.src = src.data() + size_t(sy) * src.pitch() + size_t(sx) * 4;
  b.src_pitch = src.pitch();
  b.y = dy;
  b.rows = h;
  b.bytes = size_t(w) * 4;
  b.opacity = opacity;
  if (mask) {
    // The weight table is built before the blits run and read-only while they do.
    b.mask = mask->data() + size_t(sy) * mask->pitch() + size_t(sx) * 4;
    b.mask_pitch = mask->pitch();
    b.mask_fn = c.has_alpha ? kernels->alpha_mask[entry] : kernels->plain_mask[entry];
    b.weights = batch.weights.size();
    batch.weights.emplace_back();
    build_mask_weights(batch.weights.back(), opacity, std::clamp<int>(c.mask_progress, 0, 256),
                       std::clamp<int>(c.mask_sharpness, 0, 256));
  } else {
    b.fn = c.has_alpha ? kernels->alpha[entry] : kernels->plain[entry];
  }
  batch.blits.push_back(b);
}

}  // namespace kestro::graphics
